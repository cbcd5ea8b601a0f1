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

# Runs under Wine; one_write skips (77) where there is no strace.
script_tests(tests/wine_test.sh Wine wine MAY_SKIP ENVIRONMENT ${wine_env})
set_tests_properties(${Wine_tests} PROPERTIES FIXTURES_REQUIRED wine)
# What the PE file and its compile line show; no Wine needed.
script_tests(tests/pe_test.sh PE hardening ENVIRONMENT AGS_OBJDUMP=${AGS_PE_OBJDUMP})
# The zip that cpack makes of this build; no Wine needed, and no time from
# the builder's shell.
script_tests(tests/zip_test.sh Zip package ENVIRONMENT AGS_OBJDUMP=${AGS_PE_OBJDUMP})
set_tests_properties(${Zip_tests} PROPERTIES ENVIRONMENT_MODIFICATION SOURCE_DATE_EPOCH=unset:)
