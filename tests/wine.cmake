# The Windows build's tests: each row of wine_test.sh, under one wineserver
# that a fixture starts and stops, in a Wine prefix of the build's own.
find_program(AGS_WINESERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine REQUIRED)
find_program(AGS_PE_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
set(wine_env
  WINE=${CMAKE_CROSSCOMPILING_EMULATOR}
  WINEPREFIX=${PROJECT_BINARY_DIR}/wine
  WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml=)

# A server started by the tests would hold ctest's pipes open and keep them
# waiting: this one starts with its output elsewhere, and lives to the end.
# A server that an interrupted run left in this prefix goes first.
add_test(NAME Wine.start COMMAND sh -c [[
  mkdir -p "$WINEPREFIX" &&
  { "$1" -k 2>/dev/null || true; } &&
  "$1" -p </dev/null >/dev/null 2>&1 &&
  "$WINE" wineboot --init </dev/null >/dev/null 2>&1]] sh ${AGS_WINESERVER})
add_test(NAME Wine.stop COMMAND ${AGS_WINESERVER} -k)
set_tests_properties(Wine.start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${wine_env}")
set_tests_properties(Wine.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${wine_env}")
set_tests_properties(Wine.start Wine.stop PROPERTIES TIMEOUT ${AGS_TEST_TIMEOUT} LABELS wine)

# A row of wine_test.sh as the test NAME, with the LABEL of its kind.
function(wine_row name row label)
  add_test(NAME ${name} COMMAND ${AGS_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/wine_test.sh ${row})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${AGS_TEST_TIMEOUT} LABELS ${label} ENVIRONMENT
    "${wine_env};AGS_PROGRAM=$<TARGET_FILE:ags>;AGS_EXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/expected.out;AGS_OBJDUMP=${AGS_PE_OBJDUMP};AGS_CMAKE=${CMAKE_COMMAND};AGS_COMPILE_LINE=${PROJECT_SOURCE_DIR}/cmake/compile_line.cmake")
endfunction()

# Runs under Wine; one_write skips (77) where there is no strace.
foreach(row file pipe one_write arguments_and_stdin_ignored disk_full read_only_stdout
    reader_gone stdout_closed)
  wine_row(Wine.${row} ${row} wine)
  set_tests_properties(Wine.${row} PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77)
endforeach()
# What the PE file and its compile line show; no Wine needed.
foreach(row pe_protections pe_imports_system_dlls_only compiled_with)
  wine_row(Hardening.${row} ${row} hardening)
endforeach()
# The zip that cpack makes of this build; no Wine needed.
foreach(row contents same_in_any_time_zone)
  wine_row(Zip.${row} zip_${row} package)
  set_tests_properties(Zip.${row} PROPERTIES ENVIRONMENT_MODIFICATION
    "AGS_BINARY_DIR=set:${PROJECT_BINARY_DIR};AGS_SOURCE_DIR=set:${PROJECT_SOURCE_DIR};AGS_CPACK=set:${CMAKE_CPACK_COMMAND};SOURCE_DATE_EPOCH=unset:")
endforeach()
