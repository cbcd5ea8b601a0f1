# The Windows build's tests: each row of wine_test.sh, under one wineserver
# that a fixture starts and stops, in a Wine prefix of the build's own.
find_program(AGS_WINESERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine REQUIRED)
find_program(AGS_PE_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
# Wine's errors stay on: a run that Wine, not the program, got wrong then
# says so on the standard error that the rows compare.
set(wine_env
  WINE=${CMAKE_CROSSCOMPILING_EMULATOR}
  WINEPREFIX=${PROJECT_BINARY_DIR}/wine
  WINEDEBUG=fixme-all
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

# One test per row of SCRIPT, named PREFIX.row, with LABEL.
function(windows_rows script prefix label)
  script_rows(${CMAKE_CURRENT_SOURCE_DIR}/${script} rows)
  foreach(row IN LISTS rows)
    add_test(NAME ${prefix}.${row} COMMAND ${AGS_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${row})
    set_tests_properties(${prefix}.${row} PROPERTIES TIMEOUT ${AGS_TEST_TIMEOUT} LABELS ${label}
      ENVIRONMENT "${wine_env};AGS_PROGRAM=$<TARGET_FILE:ags>;AGS_EXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/expected.out;AGS_OBJDUMP=${AGS_PE_OBJDUMP};AGS_CMAKE=${CMAKE_COMMAND};AGS_COMPILE_LINE=${PROJECT_SOURCE_DIR}/cmake/compile_line.cmake")
  endforeach()
  set(rows ${rows} PARENT_SCOPE)
endfunction()

# Runs under Wine; one_write skips (77) where there is no strace.
windows_rows(wine_test.sh Wine wine)
list(TRANSFORM rows PREPEND Wine.)
set_tests_properties(${rows} PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77)
# What the PE file and its compile line show; no Wine needed.
windows_rows(pe_test.sh Hardening hardening)
# The zip that cpack makes of this build; no Wine needed.
windows_rows(zip_test.sh Zip package)
list(TRANSFORM rows PREPEND Zip.)
set_tests_properties(${rows} PROPERTIES ENVIRONMENT_MODIFICATION
  "AGS_BINARY_DIR=set:${PROJECT_BINARY_DIR};AGS_SOURCE_DIR=set:${PROJECT_SOURCE_DIR};AGS_CPACK=set:${CMAKE_CPACK_COMMAND};SOURCE_DATE_EPOCH=unset:")
