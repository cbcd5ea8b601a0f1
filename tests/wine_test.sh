#!/usr/bin/env bash
# What a user sees from the Windows build, run through Wine, and the
# protections a PE file shows. Usage: wine_test.sh ROW, one of the rows below.
#
# The program is AGS_TEST_PROGRAM, if set, else AGS_PROGRAM; WINE names the
# loader, AGS_EXPECTED the report's bytes, AGS_OBJDUMP an objdump for PE,
# AGS_CMAKE and AGS_COMPILE_LINE the script that reads its compile line;
# the zip rows take AGS_BINARY_DIR, AGS_SOURCE_DIR and AGS_CPACK.
set -euo pipefail
# The program is judged, not a preload that the builder set for its own tools.
unset LD_PRELOAD

row=${1:?usage: wine_test.sh ROW}
program=${AGS_TEST_PROGRAM:-$AGS_PROGRAM}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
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
  printf 'ags: error de escritura: %s\r\n' "$reason" >"$scratch/want"
  if ! cmp "$err" "$scratch/want"; then fail "standard error: $(od -c "$err" | head -n 3)"; fi
}

# The words of the line that compiled main.cpp into the program, one to a
# line, as the project's own script reads them.
compile_line() {
  "$AGS_CMAKE" -DBINARY="$program" -P "$AGS_COMPILE_LINE" | tail -n +2
}

# Makes the zip from the build tree into DIR, without the builder's own
# SOURCE_DATE_EPOCH unless the caller sets one, and prints its path.
make_zip() {
  (cd "$AGS_BINARY_DIR" && "$AGS_CPACK" -G ZIP -B "$1" >/dev/null) || fail "cpack failed"
  ls "$1"/*.zip
}

# The distinct times of a zip's files, as stored.
zip_times() { zipinfo -T "$1" | awk '/^-/ { print $(NF - 1) }' | sort -u; }

status=0
case $row in
file)
  ags >"$scratch/out" 2>"$scratch/err" || status=$?
  report_ok "$status" "$scratch/out" "$scratch/err"
  ;;
pipe)
  ags 2>"$scratch/err" | cat >"$scratch/out" || status=$?
  report_ok "$status" "$scratch/out" "$scratch/err"
  ;;
one_write)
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
  ;;
arguments_and_stdin_ignored)
  ags --help -h --version "" <"$AGS_EXPECTED" >"$scratch/out" 2>"$scratch/err" || status=$?
  report_ok "$status" "$scratch/out" "$scratch/err"
  ;;
disk_full)
  ags >/dev/full 2>"$scratch/err" || status=$?
  report_lost "$status" "$scratch/err" "No space left on device"
  ;;
read_only_stdout)
  : >"$scratch/read-only"
  ags 1<"$scratch/read-only" 2>"$scratch/err" || status=$?
  report_lost "$status" "$scratch/err" "Bad file descriptor"
  if [[ -s $scratch/read-only ]]; then fail "bytes reached a read-only file"; fi
  ;;
reader_gone)
  # A pipe whose reader has quit before the program starts: a FIFO opened
  # at both ends, then its one reader closed.
  mkfifo "$scratch/fifo"
  exec 4<>"$scratch/fifo"
  exec 3>"$scratch/fifo" 4<&-
  ags >&3 2>"$scratch/err" || status=$?
  exec 3>&-
  report_lost "$status" "$scratch/err" "Invalid argument"
  ;;
stdout_closed)
  ags >&- 2>"$scratch/err" || status=$?
  report_lost "$status" "$scratch/err" "Bad file descriptor"
  ;;
pe_protections)
  # ASLR with 64-bit entropy, and no execution from data pages.
  "$AGS_OBJDUMP" -p "$program" >"$scratch/headers"
  missing=()
  for bit in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -qw "$bit" "$scratch/headers" || missing+=("$bit")
  done
  if ((${#missing[@]})); then fail "DllCharacteristics lacks ${missing[*]}"; fi
  ;;
pe_imports_system_dlls_only)
  # Statically linked: no runtime DLL that Windows lacks, libssp's among them.
  "$AGS_OBJDUMP" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r' >"$scratch/dlls"
  if [[ ! -s $scratch/dlls ]]; then fail "no imports found"; fi
  while read -r dll; do
    case ${dll,,} in
    kernel32.dll | msvcrt.dll | advapi32.dll) ;;
    *) fail "imports $dll, which is not a system DLL" ;;
    esac
  done <"$scratch/dlls"
  ;;
compiled_with)
  # As on Linux: the last of each kind of flag is the one that counts.
  compile_line >"$scratch/line"
  if [[ ! -s $scratch/line ]]; then fail "no line that compiled main.cpp into $program"; fi
  ssp=$(grep -E '^-f(no-)?stack-protector' "$scratch/line" | tail -n 1)
  fortify=$(grep -E '^-[DU]_FORTIFY_SOURCE' "$scratch/line" | tail -n 1)
  if [[ $ssp != -fstack-protector-strong ]]; then fail "stack protector: ${ssp:-none}"; fi
  if [[ $fortify != -D_FORTIFY_SOURCE=3 ]]; then fail "fortify: ${fortify:-none}"; fi
  ;;
zip_contents)
  # The licence, the two READMEs and a stripped ags.exe, each at the time of
  # the latest changelog entry, or at SOURCE_DATE_EPOCH's when set.
  zip=$(make_zip "$scratch/zip")
  unzip -Z1 "$zip" | LC_ALL=C sort >"$scratch/list"
  if ! printf '%s\n' LEEME.txt LICENSE README.txt ags.exe | cmp -s - "$scratch/list"; then
    fail "the zip holds: $(tr '\n' ' ' <"$scratch/list")"
  fi
  unzip -q -d "$scratch/unzipped" "$zip"
  # The Spanish README keeps its byte order mark and CR LF line ends.
  for doc in README.txt LEEME.txt; do
    cmp "$scratch/unzipped/$doc" "$AGS_SOURCE_DIR/windows/$doc" || fail "$doc changed in the zip"
  done
  "$AGS_OBJDUMP" -t "$scratch/unzipped/ags.exe" >"$scratch/symbols"
  if ! grep -qx 'no symbols' "$scratch/symbols"; then fail "ags.exe keeps its symbols"; fi
  want=$(TZ=UTC date -d "$(sed -n 's/^ -- .*>  //p' "$AGS_SOURCE_DIR/debian/changelog" | head -n 1)" +%Y%m%d.%H%M%S)
  if [[ $(zip_times "$zip") != "$want" ]]; then fail "file times $(zip_times "$zip"), not $want"; fi
  zip=$(SOURCE_DATE_EPOCH=1700000000 make_zip "$scratch/dated")
  want=$(TZ=UTC date -d @1700000000 +%Y%m%d.%H%M%S)
  if [[ $(zip_times "$zip") != "$want" ]]; then fail "file times $(zip_times "$zip"), not $want"; fi
  ;;
zip_same_in_any_time_zone)
  # The same bytes whatever the builder's time zone and umask.
  first=$(TZ=UTC make_zip "$scratch/utc")
  for zone in Pacific/Kiritimati America/Los_Angeles; do
    other=$(export TZ=$zone && umask 077 && make_zip "$scratch/$zone")
    if ! cmp "$first" "$other"; then fail "the zip made in $zone, under umask 077, differs"; fi
  done
  ;;
*)
  fail "no row $row"
  ;;
esac
echo "$row: passed"
