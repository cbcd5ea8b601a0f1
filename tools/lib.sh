# shellcheck shell=bash
# What the shell checks and CI share, sourced by each: stop at the first
# failed command, `fail` with a message, a scratch folder that goes at exit,
# the compile line, the table of machines, the rows and the README's lines.
set -euo pipefail

# The checks read the words of readelf, objdump, dpkg, blhc, lintian, groff
# and the rest, which a translating locale would change: every tool a check
# runs speaks the C locale, whatever the caller's. A check that wants the
# user's locale names it where it runs the program or its tests.
export LC_ALL=C.UTF-8
unset LANGUAGE

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Run alone (bash checks/docs_test.sh README), with none of what CTest tells
# it, a row judges the tree this file is in, the README's build folder and
# its program, with the tools on PATH. Set any of them to judge another.
if [[ -z ${AGS_SOURCE_DIR:-} ]]; then
  AGS_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  : "${AGS_BINARY_DIR:=$AGS_SOURCE_DIR/build}"
  : "${AGS_PROGRAM:=$AGS_BINARY_DIR/ags}"
  : "${AGS_EXPECTED:=$AGS_SOURCE_DIR/tests/expected.out}"
  : "${AGS_EXPECTED_ERR:=$AGS_SOURCE_DIR/tests/expected.err}"
  : "${AGS_COMPILE_LINE:=$AGS_SOURCE_DIR/tests/harness/compile_line.cmake}"
  : "${AGS_CMAKE:=cmake}" "${AGS_CTEST:=ctest}" "${AGS_CPACK:=cpack}" "${AGS_GIT:=git}"
  : "${AGS_FAKETIME:=faketime}" "${AGS_SHELLCHECK:=shellcheck}" "${AGS_GROFF:=groff}"
  : "${AGS_MANDOC:=mandoc}" "${AGS_NINJA:=ninja}" "${AGS_OBJDUMP:=x86_64-w64-mingw32-objdump}"
  if [[ -z ${AGS_MAN_ES:-} && -s $AGS_BINARY_DIR/es/ags.1 ]]; then AGS_MAN_ES=$AGS_BINARY_DIR/es/ags.1; fi
fi

# The words of the line that compiled main.cpp into BINARY, one to a line, as
# the project's one reader of compile_commands.json gives them (AGS_CMAKE
# runs AGS_COMPILE_LINE).
compile_line() { "$AGS_CMAKE" -DBINARY="$1" -P "$AGS_COMPILE_LINE" | tail -n +2; }

# A table of data/: `table FILE COLUMN [KEY REGEX]` prints COLUMN of each
# row of data/FILE, in the table's order, whose column KEY (the first, if
# not given) matches the extended REGEX. A row's first column names it: a
# second row of the same name fails.
tables=$(cd "$(dirname "${BASH_SOURCE[0]}")/../data" && pwd)
table() {
  awk -v col="$2" -v key="${3:-}" -v re="${4:-.}" '
    /^#/ || NF == 0 { next }
    !header { for (i = 1; i <= NF; i++) at[$i] = i; header = 1; if (key == "") key = $1
              if (!(col in at) || !(key in at)) { print "no column " col " or " key >"/dev/stderr"; exit 2 }
              next }
    seen[$1]++ { print FILENAME ":" FNR ": a second row for " $1 >"/dev/stderr"; exit 2 }
    $at[key] ~ re { print $at[col] }' "$tables/$1" || fail "cannot read $tables/$1"
}
# The machines, data/machines.txt, and the releases, data/releases.txt:
# `machines COLUMN [KEY REGEX]`, `releases COLUMN [KEY REGEX]`.
machines() { table machines.txt "$@"; }
releases() { table releases.txt "$@"; }
# The machines built across from this one: every row but amd64's, the
# native build, which has no cross preset.
cross_machines() { machines debian | { grep -vx amd64 || true; }; }

# The Debian packages that the table of machines asks of a machine of
# RELEASE: the cross compiler of each cross machine whose preset is built
# with that release's tools; and for each package cross-built there,
# Debian's cross-building essentials and the machine's own C library and
# C++ runtime, which its suite runs on under qemu.
machine_packages() {
  local m cross
  cross=$(cross_machines) || exit 1
  for m in $(machines debian tools "^$1\$"); do
    if grep -qxF "$m" <<<"$cross"; then echo "g++-$(machines triplet debian "^$m\$")"; fi
  done
  for m in $(machines debian packages '(^|,)cross(,|$)'); do
    printf '%s\n' "crossbuild-essential-$m" "libc6-dev:$m" "libstdc++6:$m"
  done
}

# The kind of run that the judging test preset, KIND-judge, judges: the
# last step of KIND's workflow, which names itself in AGS_JUDGE_PRESET.
judged_kind() {
  [[ ${AGS_JUDGE_PRESET:-} == ?*-judge ]] ||
    fail "this judges a preset's run, as the last step of its workflow does (cmake --workflow --preset KIND," \
      "whose test preset KIND-judge sets AGS_JUDGE_PRESET); AGS_JUDGE_PRESET is \"${AGS_JUDGE_PRESET:-}\""
  echo "${AGS_JUDGE_PRESET%-judge}"
}

# Each test of a JUnit report, ctest's or GoogleTest's, a line each: its full
# name, a tab, how it ended (passed, failed or skipped), a tab, and for a
# skipped one why: the line after GoogleTest's "Skipped", else the test's
# first line of output, else the report's own reason. The one reader of
# both, so that every script that judges a run reads it alike.
junit_results() {
  [[ -f $1 ]] || fail "no JUnit report at $1"
  awk '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
      gsub(/&apos;/, "\047", s); gsub(/&#x0A;/, " ", s); gsub(/&amp;/, "\\&", s); return s
    }
    function attr(a,   v) { v = $0; if (!sub(".* " a "=\"", "", v)) return ""; sub(/".*/, "", v); return v }
    function done() {
      if (why == "") why = first; if (why == "") why = reason
      print unescape(name) "\t" result "\t" (result == "skipped" ? unescape(why) : "")
    }
    /<testcase / {
      name = attr("name"); suite = attr("classname")
      if (suite != "" && suite != name) name = suite "." name  # GoogleTest names a test in its suite
      result = /status="fail"/ ? "failed" : /status="(notrun|disabled)"/ || /result="skipped"/ ? "skipped" : "passed"
      why = ""; first = ""; reason = ""; out = 0; after = 0
      if (/\/>$/) { done(); next }
    }
    /<failure/ { result = "failed" }
    /<skipped/ { if (result != "failed") result = "skipped"; reason = attr("message") }
    out && after && why == "" && !/<\/system-out>/ { why = $0 }
    out { after = /: Skipped$/ }
    /<system-out>/ {
      out = 1; first = $0; sub(/.*<system-out>/, "", first); sub(/<\/system-out>.*/, "", first)
      after = first ~ /: Skipped$/
    }
    /<\/system-out>/ { out = 0 }
    /<\/testcase>/ { done() }' "$1"
}


# A case of a checker's own table: COMMAND must pass where WANT is "pass",
# and otherwise fail with WANT in what it says. NAME names the case.
judged_as() {
  local name=$1 want=$2 status=0
  shift 2
  ("$@") >"$scratch/judged.out" 2>&1 || status=$?
  if [[ $want == pass ]]; then
    ((status == 0)) || fail "$name: rejected: $(cat "$scratch/judged.out")"
  elif ((status == 0)) || ! grep -qF -- "$want" "$scratch/judged.out"; then
    fail "$name: wanted a failure saying \"$want\", got status $status: $(cat "$scratch/judged.out")"
  fi
  echo "$name: right"
}

# A heading for each step of a long run, with the seconds it started at.
step() { printf '\n== %s (at %d s)\n' "$*" "$SECONDS"; }

# Runs the row named ROW: the function row_ROW of the script, which is all
# that declares it, after the script's setup function, if it has one.
# `run_row --rows` lists the rows from the shell's own list of the script's
# functions, as tests/CMakeLists.txt registers them: a script does its work
# inside functions, so that listing them does nothing else. The shell has
# read the script only as far as this call, so a row defined below it would
# never run: the listing fails, naming it, rather than leave it out.
run_row() {
  if [[ $1 == --rows ]]; then
    local listed written late
    listed=$(declare -F | sed -n 's/^declare -f row_//p')
    written=$(sed -nE 's/^row_([A-Za-z0-9_]+)[[:space:]]*\(\).*/\1/p' "$0" | sort -u)
    late=$(comm -13 <(echo "$listed") <(echo "$written"))
    [[ -z $late ]] || fail "$0 defines row_${late//$'\n'/, row_} below the line that runs its rows, where no test reaches it: move it above"
    echo "$listed"
    exit 0
  fi
  [[ $(type -t "row_$1") == function ]] || fail "no row $1"
  if [[ $(type -t setup) == function ]]; then setup; fi
  "row_$1"
}

# Line N of the README's first block of commands: 1 builds and runs the
# program, 2 tests it.
readme_line() {
  awk '/^```/ { if (++fence == 2) exit; next } fence == 1 { print }' "$2" | sed -n "$1p"
}
