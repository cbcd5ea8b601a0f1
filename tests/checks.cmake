# The slower checks, registered with -DAGS_CHECKS=ON (the checks preset):
# the build's promises, lint, the benchmark's own arithmetic, the packages
# and the negative controls. Each is a test with a label.
find_program(AGS_GIT git REQUIRED)
find_program(AGS_FAKETIME faketime REQUIRED)          # Debian: faketime
find_program(AGS_CLANG_FORMAT clang-format REQUIRED)  # Debian: clang-format
find_program(AGS_SHELLCHECK shellcheck REQUIRED)      # Debian: shellcheck
find_program(AGS_GROFF groff REQUIRED)                # Debian: groff-base
find_program(AGS_MANDOC mandoc REQUIRED)              # Debian: mandoc
find_program(AGS_NINJA ninja REQUIRED)                # Debian: ninja-build
# The tools that the checks' scripts are given, beside the shared ones.
set(checks_env
  AGS_FAKETIME=${AGS_FAKETIME}
  AGS_GIT=${AGS_GIT}
  AGS_GROFF=${AGS_GROFF}
  AGS_MANDOC=${AGS_MANDOC}
  AGS_NINJA=${AGS_NINJA}
  AGS_SHELLCHECK=${AGS_SHELLCHECK})

# A test NAME with LABEL that runs the script with its arguments, for the
# tests that are not a script's rows.
function(check name label script)
  add_test(NAME ${name} COMMAND ${AGS_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS ${label}
    ENVIRONMENT "${AGS_SCRIPT_ENVIRONMENT};${checks_env}" TIMEOUT 900)
endfunction()

script_tests(build_test.sh Build build TIMEOUT 900 ENVIRONMENT ${checks_env})
# The install row installs what the build made.
set_tests_properties(Build.install_list PROPERTIES REQUIRED_FILES $<TARGET_FILE:ags>)

file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.[ch]pp
  ${CMAKE_CURRENT_SOURCE_DIR}/harness/*.[ch]pp)
add_test(NAME Lint.clang_format COMMAND ${AGS_CLANG_FORMAT} --dry-run -Werror ${sources})
set_tests_properties(Lint.clang_format PROPERTIES LABELS lint TIMEOUT ${AGS_TEST_TIMEOUT})
script_tests(lint_test.sh Lint lint ENVIRONMENT ${checks_env})

# The skip checker that CI holds each run to, against made-up runs.
add_test(NAME Lint.skips_self_test COMMAND ${AGS_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/skips.sh --self-test)
# The same for the checker of each release's lintian tags.
add_test(NAME Lint.lintian_tags_self_test
  COMMAND ${AGS_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/lintian_tags.sh --self-test)
set_tests_properties(Lint.skips_self_test Lint.lintian_tags_self_test PROPERTIES LABELS lint
  TIMEOUT ${AGS_TEST_TIMEOUT})

add_test(NAME Bench.self_test COMMAND ${AGS_BASH} ${PROJECT_SOURCE_DIR}/bench/startup.sh --self-test
  $<TARGET_FILE:ags>)
set_tests_properties(Bench.self_test PROPERTIES LABELS bench TIMEOUT ${AGS_TEST_TIMEOUT})

# Negative controls, the one list of them: each fault must turn its tests
# red, for its reason, where the unchanged tree passes them. A control works
# in a copy of the tree, which a fixture makes and builds.
set(AGS_CONTROL_DIR ${PROJECT_BINARY_DIR}/controls)
set(control_env ${AGS_SCRIPT_ENVIRONMENT} ${checks_env} AGS_CONTROL_DIR=${AGS_CONTROL_DIR})
# The copy COPY, made once, by the first control that needs it.
function(control_tree copy)
  if(NOT TEST Control.${copy}_tree)
    check(Control.${copy}_tree control control.sh tree ${copy})
    set_tests_properties(Control.${copy}_tree PROPERTIES FIXTURES_SETUP control-${copy}
      ENVIRONMENT "${control_env}")
  endif()
endfunction()

# control(NAME COPY FILE SED REASON TEST...): SED holds no semicolon. A
# machine's program (COPY a row of cmake/machines.txt) is tested by the
# native copy's suite.
function(control name copy file expr reason)
  check(Control.${name} control control.sh run ${copy} ${file} "${expr}" "${reason}" ${ARGN})
  control_tree(${copy})
  set(fixtures control-${copy})
  if(copy IN_LIST AGS_MACHINES)
    control_tree(native)
    list(APPEND fixtures control-native)
  endif()
  # Each copy faulted by one control at a time.
  set_tests_properties(Control.${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}"
    RESOURCE_LOCK "${fixtures}" ENVIRONMENT "${control_env}")
endfunction()

# The controls' own guards, each proven by a control that must be refused.
control_tree(native)
check(Control.guards control control.sh guards native)
set_tests_properties(Control.guards PROPERTIES FIXTURES_REQUIRED control-native
  RESOURCE_LOCK control-native ENVIRONMENT "${control_env}")

set(add_option [[$a set_source_files_properties(main.cpp PROPERTIES COMPILE_OPTIONS]])
# Each protection the README names, on Linux...
control(stack-protector-dropped native CMakeLists.txt "${add_option} -fno-stack-protector)"
  "-fstack-protector-strong" Hardening.CompiledWithWhatTheBinaryCannotShow)
control(stack-clash-dropped native CMakeLists.txt "${add_option} -fno-stack-clash-protection)"
  "-fstack-clash-protection" Hardening.CompiledWithWhatTheBinaryCannotShow)
control(cf-protection-branch native CMakeLists.txt [[s/-fcf-protection=full/-fcf-protection=branch/]]
  "IBT, SHSTK" Hardening.CompiledForFullControlFlowProtection)
# Stripped, the switch is read from the debug symbols.
control(stripped-cf-protection-branch native CMakeLists.txt [[s/-fcf-protection=full/-fcf-protection=branch/]]
  "-fcf-protection=branch" Build.stripped)
control(cf-protection-none native CMakeLists.txt [[s/-fcf-protection=full/-fcf-protection=none/]]
  "main lacks endbr64" Hardening.MainIsAControlFlowLandingPad)
# One call past the headers' checked printf, then the fortify level.
set(fprintf_unchecked [[s/(void)std::fprintf(stderr,/(void)__builtin_fprintf(stderr,/]])
control(fprintf-unchecked native main.cpp "${fprintf_unchecked}"
  "plain fprintf is imported" Hardening.PrintfFortified)
control(fortify-level-2 native CMakeLists.txt [[s/-D_FORTIFY_SOURCE=3/-D_FORTIFY_SOURCE=2/]]
  "compiled at fortify level 2" Hardening.CompiledAtFortifyLevel3)
control(fortify-off native CMakeLists.txt [[s/-D_FORTIFY_SOURCE=3/-D_FORTIFY_SOURCE=0/]]
  "plain printf is imported" Hardening.PrintfFortified)
control(not-pie native CMakeLists.txt [[s/POSITION_INDEPENDENT_CODE ON/POSITION_INDEPENDENT_CODE OFF/]]
  "\"DYN\"" Hardening.PositionIndependentExecutable)
control(lazy-binding native CMakeLists.txt [[s/-Wl,-z,relro,-z,now/-Wl,-z,relro/]]
  "BIND_NOW" Hardening.SymbolsBoundAtStartup)
control(no-relro native CMakeLists.txt [[s/-Wl,-z,relro,-z,now/-Wl,-z,norelro,-z,now/]]
  "GNU_RELRO" Hardening.RelocationsReadOnlyAfterStartup)
control(executable-stack native CMakeLists.txt [[s/-Wl,-z,noexecstack/-Wl,-z,execstack/]]
  "RWE" Hardening.StackNotExecutable)
control(i386-cf-protection-none i386 CMakeLists.txt [[s/-fcf-protection=full/-fcf-protection=none/]]
  "main lacks endbr32" Hardening.MainIsAControlFlowLandingPad)
control(arm64-without-pac arm64 CMakeLists.txt
  [[s/-mbranch-protection=standard/-mbranch-protection=bti/]]
  "does not sign its return address" Hardening.MainIsAControlFlowLandingPad)
# ...and on Windows.
control(pe-no-nxcompat windows CMakeLists.txt [[s/-Wl,--nxcompat/-Wl,--disable-nxcompat/]]
  "lacks NX_COMPAT" PE.protections)
# 64-bit entropy implies a dynamic base, so both go.
control(pe-no-dynamicbase windows CMakeLists.txt
  [[s/-Wl,--dynamicbase -Wl,--high-entropy-va/-Wl,--disable-dynamicbase/]]
  "lacks.* DYNAMIC_BASE" PE.protections)
control(pe-no-high-entropy windows CMakeLists.txt
  [[s/-Wl,--high-entropy-va/-Wl,--disable-high-entropy-va/]]
  "lacks.* HIGH_ENTROPY_VA" PE.protections)
control(pe-stack-protector-dropped windows CMakeLists.txt "${add_option} -fno-stack-protector)"
  "stack protector: -fno-stack-protector" PE.compiled_with)
control(pe-fortify-level-2 windows CMakeLists.txt [[s/-D_FORTIFY_SOURCE=3/-D_FORTIFY_SOURCE=2/]]
  "fortify: -D_FORTIFY_SOURCE=2" PE.compiled_with)
control(exe-unstripped windows CMakeLists.txt [[s/-fstack-protector-strong.-s>/-fstack-protector-strong>/]]
  "ags.exe keeps its symbols" Zip.contents)

# The build's promises.
control(static-linked-dynamically native CMakeLists.txt [[s/PRIVATE -static-pie)/PRIVATE -pie)/]]
  "needs shared libraries" Build.static)
control(fortify-redefined native CMakeLists.txt [[s/-U_FORTIFY_SOURCE.-D_FORTIFY_SOURCE=3/-D_FORTIFY_SOURCE=3/]]
  "_FORTIFY_SOURCE.? redefined" Build.fortify2_werror)

# The package's Depends, from the binary: with unwind tables, 32-bit Arm
# needs libgcc_s.
control(armhf-needs-libgcc native CMakeLists.txt [[s/PRIVATE -fno-exceptions)/PRIVATE -fexceptions)/]]
  "Depends: .*libgcc-s1" Package.armhf)
# A test that stops running in a package build fails that build: make stops
# at the skips' judgement, rather than going on past an ignored error.
control(buildd-undeclared-skip native debian/rules
  [[s/-DAGS_REQUIRE_TESTS=ON -DAGS_MAN_ES=ON/-DAGS_REQUIRE_TESTS=ON -DAGS_MAN_ES=OFF/]]
  [[override_dh_auto_test. Error [0-9]+$]] Package.amd64)

# The package's compile lines carry Debian's own hardening flags.
control(package-without-format-security native debian/rules [[s/hardening=+all/hardening=+all,-format/]]
  "blhc finds the build's flags wanting" Package.amd64)
# A package built without its tests is still judged by hardening-check.
control(package-fprintf-unchecked native main.cpp "${fprintf_unchecked}"
  "unprotected: fprintf" Package.armhf)

# Every packaged file at the changelog's time, from an old checkout too.
control(package-keeps-old-times native debian/rules [[/^override_dh_builddeb:/,/dh_builddeb$/d]]
  "copyright is dated 2000-01-01" Package.amd64)

# The report and its failures.
control(unbuffered-heap native main.cpp [[s/setvbuf(stdout, Buffer,/setvbuf(stdout, nullptr,/]]
  "total heap usage: [1-9]" Runs/Heap.NothingAllocated/report_written)
control(message-in-two-writes native main.cpp
  [[s/"ags: error de escritura: %s%.0d\\n", /"ags: error de escritura: "), (void)std::fprintf(stderr, "%s%.0d\\n", /]]
  "not in one write" Failures/LostReport.FailsWithOneLineOnStderr/write_io_error_stderr_read_write)
control(text-mode windows main.cpp [[/_setmode(_fileno(stdout), _O_BINARY)/d]]
  "not the report byte for byte" Wine.file)
control(flush-unchecked windows main.cpp [[s/if (std::fflush(stdout) != 0 || /if (/]]
  "exit status 0, not 1" Wine.disk_full)
control(output-unchecked windows main.cpp
  [[s/if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || std::fclose(stdout) != 0) {/if (false) {/]]
  "exit status 0, not 1" Wine.disk_full Wine.read_only_stdout Wine.reader_gone Wine.stdout_closed)
control(mingw-printf windows CMakeLists.txt [[s/-D__USE_MINGW_ANSI_STDIO=0/-D__USE_MINGW_ANSI_STDIO=1/]]
  "did not leave in one write" Wine.one_write)
control(wine-fixture-dropped windows tests/wine.cmake [[s/PROPERTIES FIXTURES_REQUIRED wine)/PROPERTIES LABELS wine)/]]
  "standard error:" Wine.disk_full)
control(zip-local-time windows windows/reproducible.cmake [[s/env TZ=UTC zip/zip/]]
  "differ" Zip.same_in_any_time_zone)

# Each machine's seccomp table, judged under qemu, which refuses to load it;
# and the name its row gives the kernel's architecture, proven by its suite.
set(judged Seen/Filters.JudgeTheCallAsThisMachinesKernelShowsIt)
control(send-misspelt armhf-suite tests/harness/run.cpp [[s/#ifdef SYS_send$/#ifdef SYS_sned/]]
  "send on descriptor 1" ${judged}/send)
control(arm-big-endian armhf-suite cmake/machines.txt [[s/^\(armhf .*\) ARM$/\1 ARMEB/]]
  "write on descriptor 1" ${judged}/write)
control(s390x-low-word-first s390x-suite tests/harness/run.cpp
  [[s/(LittleEndian ? 0U : 4U)/0U/]] "write on descriptor 1" ${judged}/write)
control(s390x-named-ppc64el s390x-suite cmake/machines.txt [[s/ S390X$/ PPC64LE/]]
  "write on descriptor 1" ${judged}/write)

# The helper's faults.
control(count-low-32-bits native tests/harness/run.cpp
  "/n >> 32U/d\n/load(high(\\*call.count_arg))/d" "exit_code"
  Known/Faults.BiteOnAKnownProgram/count_compared_past_32_bits)
foreach(call pwrite64 pwritev2 sendfile)
  control(${call}-unfiltered native tests/harness/run.cpp "/{\"${call}\", SYS_${call}, /d" "writes below"
    Calls/EveryWriteCall.IsFaulted/${call})
endforeach()
# mmap's descriptor is its fifth argument; its flags, the fourth, are not 1.
control(mmap-flags-read native tests/harness/run.cpp [[s/{"mmap", SYS_mmap, 4U, none}/{"mmap", SYS_mmap, 3U, none}/]]
  "writes below" Calls/EveryWriteCall.IsFaulted/mmap)
# A polled ring submits without io_uring_enter: only its setup's fault stops it.
control(uring-setup-unfiltered native tests/harness/run.cpp [[/{"io_uring_setup", SYS_io_uring_setup, /d]]
  "writes below" Calls/EveryWriteCall.IsFaulted/io_uring_polled)

# The documents.
control(readme-count native README.md [[s/The report is 187 bytes/The report is 188 bytes/]]
  "says 188 bytes" Docs.README)
# A wrong copy of the report names its document: Markdown, and CR LF text.
control(readme-report native README.md [[s/^Ty = 15.000000$/Ty = 15.000001/]]
  "FAIL: README.md shows another report" Docs.README)
control(leeme-report native windows/LEEME.txt [[s/^    Ty = 15.000000\r$/    Ty = 15.000001\r/]]
  "FAIL: windows/LEEME.txt shows another report" Docs.windows_LEEME)
# The man pages at any width: no line stretched, no word broken.
control(man-page-justified native ags.1.in [[/^\.ad l$/d]]
  "at [0-9]+ columns shows a gap" Build.man_lint)
control(man-page-hyphenated native ags.1.in [[/^\.nh$/d]]
  "at [0-9]+ columns shows a broken word" Build.man_lint)

# The table of machines, and each file that cannot read it but must agree.
control(machine-without-preset native cmake/machines.txt
  [=[$a nosuch64 nosuch64-linux-gnu nosuch64-linux-gnu nosuch64 1 no - - bookworm NOSUCH64]=]
  "cmake/machines.json's machine_presets is not what the data makes" Lint.tables)
control(preset-without-machine native CMakePresets.json
  [=[s/"inherits": "clang",/"inherits": "cross",/]=]
  "cross presets that cmake/machines.txt does not make: .*CMakePresets.json: tidy" Lint.tables)
# Each fault adds a row, of a release or machine that no real one will be
# named, so that adding or dropping a real one moves none of them.
control(release-without-machine native cmake/releases.txt [=[$a nosuch 99 yes]=]
  "no machine of cmake/machines.txt is built in: nosuch" Lint.releases)
control(machine-release-unknown native cmake/machines.txt
  [=[$a nosuch64 nosuch64-linux-gnu nosuch64-linux-gnu nosuch64 1 no - nosuch nosuch NOSUCH64]=]
  "cmake/machines.txt names releases that cmake/releases.txt lacks: nosuch" Lint.releases)
control(lintian-release-unknown native tests/lintian_tags.txt [=[$a nosuch ags source: made-up-tag]=]
  "tests/lintian_tags.txt names [a-z ]*nosuch" Lint.releases)
control(skip-kind-without-build native tests/skips.txt [=[$a nosuch64 Made.up]=]
  "no build makes: nosuch64" Lint.skip_kinds)
control(skip-release-unknown native tests/skips.txt [=[$a release Made.up debian=99]=]
  "that cmake/releases.txt lacks: 99" Lint.skip_kinds)
control(valgrind-machine-dropped native debian/control
  [=[s/valgrind \[amd64 arm64 i386\]/valgrind [amd64 i386]/]=]
  "builds with valgrind on \\[amd64 i386\\], but" Lint.machines_debian_control)
control(hardening-test-without-control native tests/checks.cmake
  [=[s/"RWE" Hardening.StackNotExecutable)/"RWE")/]=]
  "no control that turns Hardening.StackNotExecutable red" Lint.hardening_controls)
control(hardening-test-undocumented native HACKING.md [=[s/`Hardening.PrintfFortified`/the imports test/]=]
  "HACKING.md's table of the hardening checks does not name Hardening.PrintfFortified" Lint.hardening_controls)
# PACKAGING.md's machines table is what tests/tables.sh makes of the table,
# whichever of the two changes.
control(packaging-machine-protection native PACKAGING.md
  [=[s/^\(| arm64 .*\)`-mbranch-protection=standard` |/\1none on this machine |/]=]
  "PACKAGING.md's machines_table is not what the data makes" Lint.tables)
# A table whose marker line is gone is not left unchecked.
control(packaging-table-unmarked native PACKAGING.md [=[/^<!-- made by tests\/tables.sh (machines_table)/d]=]
  "PACKAGING.md has no .*machines_table" Lint.tables)
control(packaging-machines-stale native cmake/machines.txt [=[/^ppc64el /s/ cross  / -      /]=]
  "PACKAGING.md's machines_table is not what the data makes" Lint.tables)
# The lines that the package's hardening-check test requires are the data
# of PACKAGING.md's table of them, and the built program must give them.
control(hardening-check-line-changed native debian/tests/hardening-check.lines
  [=[s/^always | Immediate binding: yes |/always | Immediate binding: no, not found! |/]=]
  "PACKAGING.md's hardening_check_table is not what the data makes" Lint.tables)
control(hardening-check-line-required native debian/tests/hardening-check.lines
  [=[s/^always | Immediate binding: yes |/always | Immediate binding: no, not found! |/]=]
  "debian/tests/hardening-check refuses [^ ]*/ags: " Package.debian_tests)

# The Debian packages, built by dpkg-buildpackage in a copy of the tree:
# one with the tests, one without them by each way of asking, and one for
# each machine that the table of machines cross-builds a package for.
script_tests(package_test.sh Package package TIMEOUT 900 ENVIRONMENT ${checks_env})
foreach(machine IN LISTS AGS_MACHINES)
  if(AGS_MACHINE_${machine}_packages MATCHES "(^|,)cross(,|$)")
    check(Package.${machine} package package_test.sh --cross ${machine})
  endif()
endforeach()
