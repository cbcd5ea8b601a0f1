#!/usr/bin/env bash
# What the build promises its users and packagers, each row in a tree of
# its own. Usage: build_test.sh ROW, one of the rows below.
#
# AGS_SOURCE_DIR is the source tree, a git checkout; AGS_BINARY_DIR the
# tree that runs this, a plain configure with the checks on; AGS_CMAKE and
# AGS_CTEST, AGS_FAKETIME, AGS_GIT, AGS_GROFF, AGS_MANDOC and AGS_NINJA the
# tools; AGS_EXPECTED the report's bytes; AGS_COMPILE_LINE the script that
# reads a binary's compile line.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh" || exit 1

row=${1:?usage: build_test.sh ROW}
setup() { src=$AGS_SOURCE_DIR; }

# The source tree as git sees it, changes not yet committed included, in DIR.
copy_source() { bash "$src/tools/copy_tree.sh" "$src" "$1"; }

configure() { "$AGS_CMAKE" "$@" >"$scratch/configure.log" 2>&1 || fail "configure: $(tail -n 20 "$scratch/configure.log")"; }

# The last of LINE's words that start with any of the prefixes: the one that counts.
last_of() {
  local line=$1
  shift
  local pattern
  pattern=$(printf '|%s' "$@")
  grep -E -- "^(${pattern:1})" <<<"$line" | tail -n 1 || true
}

row_default_flags() {
  # A plain configure builds what a distribution would ship: -O2 -DNDEBUG.
  configure -S "$src" -B "$scratch/plain" -DBUILD_TESTING=OFF
  line=$(compile_line "$scratch/plain/ags")
  if [[ $(last_of "$line" -O) != -O2 ]]; then fail "not -O2: $(last_of "$line" -O)"; fi
  if [[ $(grep -c '^-O' <<<"$line") != 1 ]]; then fail "more than one -O: $(grep '^-O' <<<"$line")"; fi
  grep -qx -- -DNDEBUG <<<"$line" || fail "no -DNDEBUG"
  # The program is C++17, as the README says, whatever the compiler's default.
  if [[ $(last_of "$line" -std=) != -std=c++17 ]]; then fail "not -std=c++17: $(last_of "$line" -std=)"; fi
}
row_packager_flags() {
  # A packager's -O3 wins, and the hardening stays.
  configure -S "$src" -B "$scratch/flags" -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG"
  line=$(compile_line "$scratch/flags/ags")
  if [[ $(last_of "$line" -O) != -O3 ]] || grep -qx -- -O2 <<<"$line"; then fail "the packager's -O3 lost"; fi
  if [[ $(last_of "$line" -fstack-protector -fno-stack-protector) != -fstack-protector-strong ]]; then
    fail "the hardening went"
  fi
}
row_unoptimised_says_so() {
  # A build that is hardened takes its optimisation from its flags: where the
  # last -O is -O0, or there is none, the configure says that printf goes
  # unchecked, once; any other level, and Debug, which is not hardened, say
  # nothing. Each row: build type, CXXFLAGS, that type's own flags (or "-"
  # for CMake's), and the warnings wanted.
  local type flags own want said args
  while read -r type flags own want; do
    flags=${flags//\'\'/} own=${own//\'\'/}
    args=("-DCMAKE_BUILD_TYPE=$type")
    [[ $own == - ]] || args+=("-DCMAKE_CXX_FLAGS_${type^^}=${own//,/ }")
    CXXFLAGS=${flags//,/ } configure -S "$src" -B "$scratch/none" -DBUILD_TESTING=OFF "${args[@]}"
    said=$(grep -c "flags do not optimise" "$scratch/configure.log" || true)
    if ((said != want)); then
      fail "$type, CXXFLAGS=\"${flags//,/ }\", own flags \"$own\": $said warnings that the build does not optimise, not $want"
    fi
    echo "$type, CXXFLAGS=\"${flags//,/ }\", own flags \"$own\": $want"
    rm -rf "$scratch/none"
  done <<'ROWS'
None           ''         -          1
None           -O2,-O0    -          1
None           -O2        -          0
None           -O0,-Og    -          0
None           -Os        -          0
None           -O         -          0
Release        ''         -O0        1
Release        -O0        -          0
RelWithDebInfo ''         -          0
MinSizeRel     ''         -O0,-Os    0
Debug          ''         -          0
ROWS
}
row_fortify2_werror() {
  # A packager's weaker fortify level gives way without a warning.
  configure -S "$src" -B "$scratch/fortify2" -DBUILD_TESTING=OFF -DAGS_WERROR=ON \
    -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2
  "$AGS_CMAKE" --build "$scratch/fortify2"
  if [[ $(last_of "$(compile_line "$scratch/fortify2/ags")" -D_FORTIFY_SOURCE) != -D_FORTIFY_SOURCE=3 ]]; then
    fail "level 3 did not win"
  fi
}
row_without_gtest() {
  # The program builds and runs; the README's test line fails, finding no
  # test; and a configure that requires the tests refuses.
  copy_source "$scratch/src"
  cd "$scratch/src"
  configure -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  grep -q 'GoogleTest not found, so the tests are off' "$scratch/configure.log" ||
    fail "no warning that the tests are off"
  "$AGS_CMAKE" --build build
  ./build/ags | cmp - "$AGS_EXPECTED"
  test_line=$(readme_line 2 "$src/README.md")
  if [[ $test_line != *ctest* ]]; then fail "no test line in the README: $test_line"; fi
  if bash -c "$test_line" >"$scratch/test-line.log" 2>&1; then
    fail "the README's test line passed having run no test"
  fi
  grep -q 'No tests were found' "$scratch/test-line.log" || fail "$(tail -n 5 "$scratch/test-line.log")"
  if "$AGS_CMAKE" -S . -B required -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DAGS_REQUIRE_TESTS=ON \
    >"$scratch/required.log" 2>&1; then
    fail "AGS_REQUIRE_TESTS configured without GoogleTest"
  fi
  grep -q 'GoogleTest not found, and AGS_REQUIRE_TESTS asks for the tests' "$scratch/required.log"
}
row_readme_runs_every_test() {
  # Users judge their build by the README's test line: it runs every test
  # and every label that the plain build registers, however it might narrow.
  copy_source "$scratch/src"
  cd "$scratch/src"
  test_line=$(readme_line 2 "$src/README.md")
  bash -c "$test_line" >"$scratch/line.log" 2>&1 || fail "the README's test line failed: $(tail -n 20 "$scratch/line.log")"
  ran=$(sed -nE 's/^[0-9]+% tests passed, [0-9]+ tests failed out of ([0-9]+)$/\1/p' "$scratch/line.log")
  registered=$("$AGS_CTEST" --test-dir build -N | sed -nE 's/^Total Tests: ([0-9]+)$/\1/p')
  if [[ -z $ran || $ran != "$registered" ]]; then
    fail "the README's test line ran ${ran:-no} of the $registered tests that the plain build registers"
  fi
  ran=$(awk '/^Label Time Summary:/ { on = 1; next } on && NF == 0 { exit } on { print $1 }' "$scratch/line.log" | sort)
  registered=$("$AGS_CTEST" --test-dir build --print-labels | sed -n 's/^  //p' | sort)
  if [[ -z $ran || $ran != "$registered" ]]; then
    fail "the README's test line ran the labels ${ran//$'\n'/ }, not ${registered//$'\n'/ }"
  fi
  # With the tools that a checks build requires, it skips only what
  # data/skips.txt declares for the plain build.
  "$AGS_CTEST" --test-dir build --no-tests=error --output-junit "$scratch/plain.xml" >"$scratch/again.log" 2>&1 ||
    fail "the README's tests, run again: $(tail -n 20 "$scratch/again.log")"
  bash "$src/tools/skips.sh" plain "$scratch/plain.xml"
}
row_readme_tests_translated() {
  # The users' shells speak Spanish, and a builder's may speak anything: the
  # README's test line passes in es_ES, and its tests again in fr_CH, whose
  # messages differ once more. Each locale must first be seen to translate.
  locales=(es_ES.UTF-8 fr_CH.UTF-8)
  for l in "${locales[@]}"; do
    said=$(LC_ALL=$l LANGUAGE='' cat <&- 2>&1 || true)
    if [[ -z $said || $said == *"Bad file descriptor"* ]]; then
      fail "$l does not translate cat's messages here (Debian: locales-all): $said"
    fi
  done
  copy_source "$scratch/src"
  cd "$scratch/src"
  test_line=$(readme_line 2 "$src/README.md")
  env -u LC_ALL -u LANGUAGE LANG="${locales[0]}" bash -c "$test_line" >"$scratch/line.log" 2>&1 ||
    fail "the README's test line, in ${locales[0]}: $(grep -A 20 'tests FAILED' "$scratch/line.log" || tail -n 20 "$scratch/line.log")"
  env -u LANGUAGE LC_ALL="${locales[1]}" "$AGS_CTEST" --test-dir build --no-tests=error --output-on-failure \
    >"$scratch/again.log" 2>&1 ||
    fail "the README's tests, in ${locales[1]}: $(grep -A 20 'tests FAILED' "$scratch/again.log" || tail -n 20 "$scratch/again.log")"
}
row_rows_run_alone() {
  # A row run with none of CTest's environment judges this tree, with the
  # tools on PATH; pointed at a folder with no program, it says so.
  alone=(env -i PATH="$PATH" HOME="$HOME" AGS_BINARY_DIR="$AGS_BINARY_DIR" bash)
  "${alone[@]}" "$AGS_SOURCE_DIR/checks/docs_test.sh" README >"$scratch/alone.log" 2>&1 ||
    fail "checks/docs_test.sh README, run alone: $(tail -n 5 "$scratch/alone.log")"
  "${alone[@]}" "$AGS_SOURCE_DIR/checks/lint_test.sh" skip_kinds >"$scratch/alone.log" 2>&1 ||
    fail "checks/lint_test.sh skip_kinds, run alone: $(tail -n 5 "$scratch/alone.log")"
  mkdir "$scratch/empty"
  alone[4]=AGS_BINARY_DIR=$scratch/empty
  if "${alone[@]}" "$AGS_SOURCE_DIR/checks/docs_test.sh" README >"$scratch/alone.log" 2>&1; then
    fail "checks/docs_test.sh README passed with no program in $scratch/empty"
  fi
  grep -qF "$scratch/empty/ags does not print tests/expected.out" "$scratch/alone.log" ||
    fail "checks/docs_test.sh README, with no program, says: $(tail -n 5 "$scratch/alone.log")"
}
row_compile_line_names_its_object() {
  # The compile line read is the one of the object that the build names in
  # ags.objects beside the program; without that, no line is read.
  line=$("$AGS_CMAKE" -DBINARY="$AGS_BINARY_DIR/ags" -P "$AGS_COMPILE_LINE" | head -n 1)
  [[ $line == "$(cat "$AGS_BINARY_DIR/ags.objects")" ]] ||
    fail "tests/harness/compile_line.cmake read the line of $line, not of what $AGS_BINARY_DIR/ags.objects names"
  mkdir "$scratch/copy"
  cp "$AGS_BINARY_DIR/ags" "$scratch/copy/ags"
  for case in "|no line that compiled main.cpp into $scratch/copy/ags: no ags.objects beside it" \
    "/a/main.cpp.o /b/main.cpp.o|ags.objects names 2 objects of main.cpp" \
    "$(cat "$AGS_BINARY_DIR/ags.objects")|no line that compiled main.cpp into $scratch/copy/ags in a compile_commands.json"; do
    objects=${case%%|*} want=${case#*|}
    rm -f "$scratch/copy/ags.objects"
    read -ra listed <<<"$objects"
    ((${#listed[@]} == 0)) || printf '%s\n' "${listed[@]}" >"$scratch/copy/ags.objects"
    if "$AGS_CMAKE" -DBINARY="$scratch/copy/ags" -P "$AGS_COMPILE_LINE" >"$scratch/said" 2>&1; then
      fail "tests/harness/compile_line.cmake read a line for ags.objects \"$objects\": $(cat "$scratch/said")"
    fi
    grep -qF -- "$want" <(tr -s ' \n' '  ' <"$scratch/said") ||
      fail "tests/harness/compile_line.cmake, for ags.objects \"$objects\", says: $(cat "$scratch/said")"
  done
}
row_version_guard() {
  # project() and the latest changelog entry must carry the same version,
  # and the guard names the side that is behind; a prefix of the version is
  # not the version. Each row: the changelog's version, then the message.
  copy_source "$scratch/src"
  cd "$scratch/src"
  sed -i 's/^project(ags VERSION [0-9.]*/project(ags VERSION 99.0.0/' CMakeLists.txt
  grep -q '^project(ags VERSION 99.0.0' CMakeLists.txt || fail "the version was not raised"
  local version said
  while IFS='|' read -r version said; do
    if [[ $version != keep ]]; then
      sed -i "1s/^ags ([0-9.]*)/ags ($version)/" debian/changelog
      grep -q "^ags ($version)" debian/changelog || fail "the changelog was not changed to $version"
    fi
    if "$AGS_CMAKE" -S . -B out -DBUILD_TESTING=OFF 2>"$scratch/bump.log" >/dev/null; then
      fail "configure took project() 99.0.0 with the changelog's $version"
    fi
    [[ $(tr -s ' \n' '  ' <"$scratch/bump.log") == *"$said"* ]] ||
      fail "with the changelog's $version, not the guard's message \"$said\": $(cat "$scratch/bump.log")"
  done <<'CASES'
keep|but project() says 99.0.0: add an entry for 99.0.0
99.0.1|project() says 99.0.0, but debian/changelog's latest entry is 99.0.1: raise project() to 99.0.1
99.0|write the version in both as project() does
CASES
}
row_changelog_to_man() {
  # A release is a raised project() and a changelog entry; the man page
  # takes both the version and the entry's date. An entry dated after the
  # builder's clock (a release prepared for tomorrow, a clock that is off)
  # builds the same bytes as one in its past: built a day before it and a
  # day after it.
  copy_source "$scratch/src"
  cd "$scratch/src"
  sed -i 's/^project(ags VERSION [0-9.]*/project(ags VERSION 99.0.0/' CMakeLists.txt
  {
    printf 'ags (99.0.0) unstable; urgency=medium\n\n  * A test release.\n\n'
    printf ' -- The ags developers <ags@example.org>  Wed, 03 Mar 2027 12:00:00 +0000\n\n'
    cat debian/changelog
  } >"$scratch/changelog"
  mv "$scratch/changelog" debian/changelog
  local clock
  for clock in 2027-03-02 2027-03-04; do
    "$AGS_FAKETIME" "$clock 12:00:00" "$AGS_CMAKE" -S . -B "out-$clock" -DBUILD_TESTING=OFF -DAGS_MAN_ES=ON \
      >"$scratch/configure.log" 2>&1 || fail "configure at $clock: $(tail -n 20 "$scratch/configure.log")"
    "$AGS_FAKETIME" "$clock 12:00:00" "$AGS_CMAKE" --build "out-$clock" >"$scratch/build.log" 2>&1 ||
      fail "build at $clock: $(tail -n 20 "$scratch/build.log")"
  done
  grep -qx '\.TH AGS 1 2027-03-03 "ags 99\.0\.0" "User Commands"' out-2027-03-02/ags.1 ||
    fail "the man page says: $(grep '^\.TH' out-2027-03-02/ags.1)"
  for file in ags ags.1 es/ags.1; do
    cmp "out-2027-03-02/$file" "out-2027-03-04/$file" >&2 ||
      fail "$file built a day before the changelog's entry differs from $file built a day after it"
  done
}
row_man_lint() {
  configure -S "$src" -B "$scratch/man" -DBUILD_TESTING=OFF -DAGS_MAN_ES=ON
  for page in ags.1 es/ags.1; do
    # -k: the Spanish page is UTF-8, which man-db passes through preconv.
    "$AGS_GROFF" -k -man -ww -z "$scratch/man/$page" >"$scratch/groff.log" 2>&1
    if [[ -s $scratch/groff.log ]]; then fail "groff warns of $page: $(cat "$scratch/groff.log")"; fi
    # mandoc compares the page's date, the changelog's, with its clock: run at
    # a clock before that date, so that the one warning which reads the clock
    # is always there to be set aside.
    "$AGS_FAKETIME" '2000-01-01 00:00:00' "$AGS_MANDOC" -Tlint "$scratch/man/$page" >"$scratch/mandoc.log" 2>&1 || true
    grep -v -e ': WARNING: date in the future, using it anyway: TH ' "$scratch/mandoc.log" >"$scratch/notes" || true
    mv "$scratch/notes" "$scratch/mandoc.log"
    if [[ $page == es/ags.1 ]]; then
      # po4a writes ".TP" with a trailing space, and wraps at 80 characters,
      # which mandoc counts in bytes once each accented letter is an escape:
      # style notes on the source alone, since man fills every line anew.
      grep -v -e 'STYLE: whitespace at end of input line$' \
        -e 'STYLE: input text line longer than 80 bytes: ' "$scratch/mandoc.log" >"$scratch/notes" || true
      mv "$scratch/notes" "$scratch/mandoc.log"
    fi
    if [[ -s $scratch/mandoc.log ]]; then fail "mandoc warns of $page: $(cat "$scratch/mandoc.log")"; fi
  done
  # Both pages, as man shows them at any width from 40 to 100 columns: no
  # word or identifier broken at a line's end (a hyphen groff adds is
  # U+2010) and no line stretched with gaps. Two spaces may end a sentence,
  # and a tag's column ends at 14.
  local width found
  for page in ags.1 es/ags.1; do
    for width in $(seq 40 100); do
      found=$("$AGS_GROFF" -k -man -Tutf8 -P-cbou -rLL="${width}n" "$scratch/man/$page" 2>/dev/null | awk '
        NR == 1 || /^ags [0-9]/ { next }
        { text = $0; if (match(text, /^       [^ ]+ +/) && RLENGTH == 14) text = substr(text, 15)
          sub(/^ +/, "", text); gsub(/[.!?:;]  /, ". ", text)
          if (text ~ /[^ ]  +[^ ]/) print "a gap: " $0
          if ($0 ~ /(\xe2\x80\x90|[[:alpha:]_]-)$/) print "a broken word: " $0 }')
      [[ -z $found ]] || fail "$page at $width columns shows ${found//$'\n'/; }"
    done
    echo "$page at 40 to 100 columns: no word broken, no line stretched"
  done
}
row_man_es_stale() {
  # An English sentence that the translation lacks stops the configure, and
  # the message names it.
  copy_source "$scratch/src"
  sed -i 's/^The report was written\.$/The report was written out./' "$scratch/src/ags.1.in"
  grep -q 'written out' "$scratch/src/ags.1.in" || fail "the English page did not change"
  if "$AGS_CMAKE" -S "$scratch/src" -B "$scratch/stale" -DBUILD_TESTING=OFF -DAGS_MAN_ES=ON \
    >"$scratch/configure.log" 2>&1; then
    fail "configured with a translation that lacks a sentence"
  fi
  grep -q 'po/es.po has fallen behind ags.1.in' "$scratch/configure.log" ||
    fail "not stopped by the translation: $(tail -n 20 "$scratch/configure.log")"
  grep -qF 'msgid "The report was written out."' "$scratch/configure.log" ||
    fail "the message does not name the stale sentence: $(tail -n 30 "$scratch/configure.log")"
}
row_install_list() {
  # cmake --install puts the program and its man page, nothing else.
  DESTDIR="$scratch/stage" "$AGS_CMAKE" --install "$AGS_BINARY_DIR" --prefix /usr >/dev/null
  (cd "$scratch/stage" && find . -type f | sort) >"$scratch/installed"
  diff - "$scratch/installed" <<'LIST' || fail "installed another list of files"
./usr/bin/ags
./usr/share/man/es/man1/ags.1
./usr/share/man/man1/ags.1
LIST
  "$scratch/stage/usr/bin/ags" | cmp - "$AGS_EXPECTED"
}
row_static() {
  # -static-pie: no shared library needed, and the same report.
  configure -S "$src" -B "$scratch/static" -DBUILD_TESTING=OFF -DAGS_STATIC=ON -DAGS_WERROR=ON
  "$AGS_CMAKE" --build "$scratch/static"
  readelf -d "$scratch/static/ags" >"$scratch/dynamic"
  if grep -q NEEDED "$scratch/dynamic"; then fail "needs shared libraries: $(grep NEEDED "$scratch/dynamic")"; fi
  "$scratch/static/ags" | cmp - "$AGS_EXPECTED"
}
row_stripped() {
  # Stripped, out of its build tree, its debug symbols apart under their
  # build ID as a -dbgsym package installs them: the hardening tests read it
  # as they read the installed package, its switches from those symbols.
  # The fortify level needs the build's own compile line, which it has not.
  configure -S "$src" -B "$scratch/build" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "$AGS_CMAKE" --build "$scratch/build" >/dev/null
  id=$(readelf -n "$scratch/build/ags" | awk '/Build ID:/ { print $3 }')
  [[ -n $id ]] || fail "no build ID"
  mkdir -p "$scratch/debug/.build-id/${id:0:2}" "$scratch/bin"
  objcopy --only-keep-debug "$scratch/build/ags" "$scratch/debug/.build-id/${id:0:2}/${id:2}.debug"
  objcopy --strip-all "$scratch/build/ags" "$scratch/bin/ags"
  AGS_TEST_PROGRAM=$scratch/bin/ags AGS_TEST_DEBUG_DIR=$scratch/debug \
    "$AGS_CTEST" --test-dir "$AGS_BINARY_DIR" -L hardening -E '^Hardening\.CompiledAtFortifyLevel3$' \
    --no-tests=error --output-on-failure >"$scratch/hardening.log" 2>&1 || fail "$(cat "$scratch/hardening.log")"
  if grep -q 'tests did not run' "$scratch/hardening.log"; then fail "$(cat "$scratch/hardening.log")"; fi
}
row_build_types() {
  # Every optimised build type is hardened and passes every hardening test;
  # Debug skips each of them, saying why; and so in a Ninja tree.
  configs=(Debug Release RelWithDebInfo MinSizeRel)
  configure -S "$src" -B "$scratch/multi" -G "Ninja Multi-Config" -DCMAKE_MAKE_PROGRAM="$AGS_NINJA" \
    -DAGS_REQUIRE_TESTS=ON \
    -DCMAKE_CONFIGURATION_TYPES="$(IFS=';' && echo "${configs[*]}")"
  for config in "${configs[@]}"; do
    "$AGS_CMAKE" --build "$scratch/multi" --config "$config" >/dev/null
    "$AGS_CTEST" --test-dir "$scratch/multi" -C "$config" -L hardening --no-tests=error \
      --output-on-failure -V >"$scratch/$config.log" 2>&1 || fail "$config: $(tail -n 30 "$scratch/$config.log")"
    ran=$(grep -c '^ *[0-9]*/[0-9]* Test ' "$scratch/$config.log" || true)
    skipped=$(grep -c 'a Debug build, at -O0' "$scratch/$config.log" || true)
    if [[ $config == Debug ]]; then want=$ran; else want=0; fi
    if ((ran == 0 || skipped != want)); then fail "$config: $skipped of $ran hardening tests skipped, not $want"; fi
    echo "$config: $ran hardening tests, $skipped skipped"
  done
  # One config with Ninja, whose object paths read differently.
  configure -S "$src" -B "$scratch/ninja" -G Ninja -DCMAKE_MAKE_PROGRAM="$AGS_NINJA" -DAGS_REQUIRE_TESTS=ON
  "$AGS_CMAKE" --build "$scratch/ninja" >/dev/null
  "$AGS_CTEST" --test-dir "$scratch/ninja" -L hardening --no-tests=error --output-on-failure \
    >"$scratch/ninja.log" 2>&1 || fail "Ninja: $(tail -n 30 "$scratch/ninja.log")"
  echo "Ninja: every hardening test passed"
}

run_row "$row"
echo "$row: passed"
