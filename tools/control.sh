#!/usr/bin/env bash
# Negative controls: a known fault applied to a copy of the tree must turn
# the named tests red, for the reason the control exists for, and the same
# tests must pass on the copy before the fault. checks/CMakeLists.txt lists
# them.
#
# Usage: control.sh tree COPY
#        control.sh run COPY FILE SED REASON TEST...
#        control.sh guards COPY   refuses controls that would prove nothing
# COPY is native, windows, a machine of data/machines.txt (ARCH), or
# ARCH-suite. "tree"
# makes that copy and builds it; "run" applies SED to FILE in
# that copy, rebuilds, and requires every TEST to fail with output matching
# the extended regex REASON. A cross copy's TEST is a GoogleTest name, run
# from the native copy's suite against that copy's program through the
# emulator line its build recorded; a suite copy is that machine's whole
# build, its own tests run under its emulator.
#
# AGS_SOURCE_DIR is the source tree, a git checkout; AGS_CONTROL_DIR holds
# the copies; AGS_CMAKE, AGS_CTEST and AGS_GIT are the tools.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh" || exit 1

step=${1:?usage: control.sh tree|run COPY ...}
which=${2:?no copy named}
src=$AGS_SOURCE_DIR
copy=$AGS_CONTROL_DIR/$which
log=$scratch/log
junit=$scratch/junit.xml

# The tracked files of the source that the copy lacks or holds otherwise,
# copied afresh. A restored file is newer than what was built from its fault.
sync_source() {
  local file
  "$AGS_GIT" -C "$src" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      if ! cmp -s "$src/$file" "$copy/src/$file"; then
        mkdir -p "$(dirname "$copy/src/$file")"
        cp "$src/$file" "$copy/src/$file"
      fi
    done
}

build() {
  "$AGS_CMAKE" --build "$copy/build" >"$log" 2>&1 || fail "build: $(tail -n 30 "$log")"
}

# Runs the tests on the copy; the status is theirs, the output in $log.
cross() { [[ $which != native && $which != windows && $which != *-suite ]]; }
run_tests() {
  rm -f "$junit"
  if cross; then
    local filter
    filter=$(IFS=: && echo "$*")
    AGS_TEST_PROGRAM=$copy/build/ags AGS_TEST_EMULATOR="$(cat "$copy/build/emulator")" \
      "$AGS_CONTROL_DIR/native/build/tests/ags_hardening_tests" --gtest_filter="$filter" \
      --gtest_output="xml:$junit" >"$log" 2>&1
  else
    # Each run starts Wine afresh, as a new build tree does.
    rm -rf "$copy/build/wine"
    # Each name whole and as written: a dot in it is a dot.
    local names
    # shellcheck disable=SC2016 # $ is sed's, not the shell's
    names=$(printf '|%s' "$@" | sed 's/[][\.*^$()+?{}]/\\&/g')
    "$AGS_CTEST" --test-dir "$copy/build" -R "^(${names:1})\$" --no-tests=error \
      --output-on-failure --output-junit "$junit" >"$log" 2>&1
  fi
}

# The tests that failed, a full name a line, as the last run's JUnit report
# gives them, ctest's or GoogleTest's.
failed_tests() {
  [[ -f $junit ]] || return 0  # the faulted build failed, and nothing ran
  junit_results "$junit" | awk -F '\t' '$2 == "failed" { print $1 }'
}

case $step in
tree)
  # Kept between runs, and brought up to date, so that a control run alone
  # rebuilds only what changed.
  mkdir -p "$copy/src"
  sync_source
  # A checkout of its own, so that the rows that copy a tree as git lists
  # it copy this one.
  [[ -d $copy/src/.git ]] || "$AGS_GIT" -C "$copy/src" init -q
  case $which in
  # With the slow checks, so that a control may name a Build row.
  native) toolchain=(-DAGS_CHECKS=ON) ;;
  windows) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$copy/src/cmake/x86_64-w64-mingw32.cmake") ;;
  # A machine's whole build, its suite and all.
  *-suite) toolchain=(--preset "${which%-suite}") ;;
  # The machine's own preset, program only: the native suite tests it.
  *) toolchain=(--preset "$which" -DBUILD_TESTING=OFF) ;;
  esac
  machine=$(machines debian debian "^${which%-suite}\$")
  if [[ $which != native && $which != windows && -z $machine ]]; then
    fail "no copy $which: neither native, windows nor a machine of data/machines.txt"
  fi
  "$AGS_CMAKE" -S "$copy/src" -B "$copy/build" "${toolchain[@]}" >"$log" 2>&1 ||
    fail "configure: $(tail -n 30 "$log")"
  build
  ;;
run)
  file=${3:?no file} expr=${4:?no sed expression} reason=${5:?no reason}
  shift 5
  (($#)) || fail "no test named"
  sync_source
  build
  if ! run_tests "$@"; then fail "on the unchanged tree: $(tail -n 40 "$log")"; fi
  # A reason that the passing run also prints would prove nothing.
  if grep -qE -- "$reason" "$log"; then fail "the unchanged tree's run already says /$reason/"; fi
  sed -i "$expr" "$copy/src/$file"
  if cmp -s "$src/$file" "$copy/src/$file"; then fail "the fault did not change $file"; fi
  status=0
  rm -f "$junit"  # a faulted build that fails runs nothing
  { build && run_tests "$@"; } || status=$?
  cp "$src/$file" "$copy/src/$file"
  if ((status == 0)); then fail "the tests passed with the fault: $(tail -n 20 "$log")"; fi
  failed=$(failed_tests)
  for test in "$@"; do
    grep -qxF -- "$test" <<<"$failed" || fail "$test did not run and fail: $(tail -n 20 "$log")"
  done
  if ! grep -qE -- "$reason" "$log"; then fail "they failed, but not for /$reason/: $(tail -n 40 "$log")"; fi
  echo "passed on the unchanged tree; failed with the fault, for /$reason/"
  ;;
guards)
  # Controls that prove nothing, each of which this script must refuse.
  refused() { # WHAT SAID, then the arguments of a run
    local what=$1 said=$2 out status=0
    shift 2
    out=$(bash "$0" run "$which" "$@" 2>&1) || status=$?
    if ((status == 0)) || ! grep -qF -- "$said" <<<"$out"; then
      fail "a control $what was not refused for it (status $status): $out"
    fi
    echo "refused, as it must be: a control $what"
  }
  # A fault of the README's copy of the report, which its row must catch.
  readme='s/^Tx = 18.000000$/Tx = 18.000001/'
  refused "whose tests fail on the unchanged tree" "on the unchanged tree" \
    README.md "$readme" "another report" Docs.no_such_test
  refused "whose fault changes nothing" "the fault did not change" \
    README.md 's/no such text//' "another report" Docs.README
  refused "whose fault leaves a named test passing" "Docs.man_page did not run and fail" \
    README.md "$readme" "another report" Docs.README Docs.man_page
  refused "whose reason the tests do not give" "not for /says 189/" \
    README.md "$readme" "says 189" Docs.README
  refused "whose reason the unchanged run also prints" "already says" \
    README.md "$readme" "README" Docs.README
  refused "whose named test skips under its fault, as another fails" "Docs.README did not run and fail" \
    checks/docs_test.sh 's/^row_README() {$/row_README() { exit 77/; s/^row_man_page() {$/row_man_page() { fail made-up/' \
    "made-up" Docs.README Docs.man_page
  ;;
*)
  fail "no step $step"
  ;;
esac
