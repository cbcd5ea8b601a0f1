#!/usr/bin/env bash
# What a user sees from the Windows build, run through Wine. Usage:
# wine_test.sh ROW, one of the rows below.
#
# The program is AGS_TEST_PROGRAM, if set, else AGS_PROGRAM; WINE names the
# loader (tests/wine.cmake sets it, with the rest of Wine's environment) and
# AGS_EXPECTED holds the report's bytes.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh" || exit 1
# The program is judged, not a preload that the builder set for its own tools.
unset LD_PRELOAD

row=${1:?usage: wine_test.sh ROW}
setup() {
  program=${AGS_TEST_PROGRAM:-$AGS_PROGRAM}
  # Wine's loader, prefix and settings come from tests/wine.cmake, with the
  # wineserver its fixture starts; a row run alone would have none of them.
  [[ -n ${WINE:-} ]] || fail "WINE names no Wine loader. Run the row through ctest, which gives it" \
    "Wine and its server: ctest --test-dir build-windows -R '^Wine\\.$row\$' --output-on-failure --no-tests=error"
}

# The program under Wine; its output goes wherever the caller's redirections say.
ags() { "$WINE" "$program" "$@"; }

# A run that must print the report exactly and succeed.
report_ok() {
  local status=$1 out=$2 err=$3
  if ((status != 0)); then fail "exit status $status, not 0: $(cat "$err")"; fi
  if [[ -s $err ]]; then fail "something on standard error: $(cat "$err")"; fi
  if ! cmp "$out" "$AGS_EXPECTED"; then
    fail "not the report byte for byte: $(od -c "$out" | head -n 3)"
  fi
}

# A run that must fail with status 1 and the one line for REASON. Standard
# error keeps the console's text mode, so the line ends in CR LF.
report_lost() {
  local status=$1 err=$2 reason=$3
  if ((status != 1)); then fail "exit status $status, not 1"; fi
  local line
  line=$(cat "$AGS_EXPECTED_ERR")
  printf '%s: %s\r\n' "${line%: *}" "$reason" >"$scratch/want"
  # Enough of it for Wine's own errors, if any, to say why the line is missing.
  if ! cmp "$err" "$scratch/want"; then fail "standard error: $(od -c "$err" | head -n 20)"; fi
}

status=0
row_file() {
  ags >"$scratch/out" 2>"$scratch/err" || status=$?
  report_ok "$status" "$scratch/out" "$scratch/err"
}
row_pipe() {
  ags 2>"$scratch/err" | cat >"$scratch/out" || status=$?
  report_ok "$status" "$scratch/out" "$scratch/err"
}
row_one_write() {
  # Wine writes the bytes through a descriptor of its own, so the report is
  # found by what it says, not by where it goes.
  if ! command -v strace >/dev/null; then
    echo "needs strace (Debian: strace)"
    exit 77
  fi
  strace -f -qq -s 256 -e trace=write,writev,pwrite64 -o "$scratch/trace" \
    "$WINE" "$program" >"$scratch/out" 2>"$scratch/err" || status=$?
  report_ok "$status" "$scratch/out" "$scratch/err"
  grep -E 'ALGORITMO|Elabor|Fecha|Tx = |Ty = ' "$scratch/trace" >"$scratch/writes" || true
  if [[ $(wc -l <"$scratch/writes") != 1 ]] || ! grep -q 'Ty = 15.000000.* = 187$' "$scratch/writes"; then
    fail "the report did not leave in one write of 187 bytes: $(cut -c 1-80 "$scratch/writes")"
  fi
}
row_arguments_and_stdin_ignored() {
  ags --help -h --version "" <"$AGS_EXPECTED" >"$scratch/out" 2>"$scratch/err" || status=$?
  report_ok "$status" "$scratch/out" "$scratch/err"
}
row_disk_full() {
  ags >/dev/full 2>"$scratch/err" || status=$?
  report_lost "$status" "$scratch/err" "No space left on device"
}
row_read_only_stdout() {
  : >"$scratch/read-only"
  ags 1<"$scratch/read-only" 2>"$scratch/err" || status=$?
  report_lost "$status" "$scratch/err" "Bad file descriptor"
  if [[ -s $scratch/read-only ]]; then fail "bytes reached a read-only file"; fi
}
row_reader_gone() {
  # A pipe whose reader has quit before the program starts: a FIFO opened
  # at both ends, then its one reader closed.
  mkfifo "$scratch/fifo"
  exec 4<>"$scratch/fifo"
  exec 3>"$scratch/fifo" 4<&-
  ags >&3 2>"$scratch/err" || status=$?
  exec 3>&-
  report_lost "$status" "$scratch/err" "Invalid argument"
}
row_stdout_closed() {
  ags >&- 2>"$scratch/err" || status=$?
  report_lost "$status" "$scratch/err" "Bad file descriptor"
}

run_row "$row"
echo "$row: passed"
