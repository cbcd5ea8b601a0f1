#!/usr/bin/env bash
# The protections that the Windows build's PE file and its compile line
# show. Usage: pe_test.sh ROW, one of the rows below.
#
# The program is AGS_TEST_PROGRAM, if set, else AGS_PROGRAM; AGS_OBJDUMP is
# an objdump for PE, AGS_CMAKE and AGS_COMPILE_LINE the script that reads a
# binary's compile line.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh" || exit 1

row=${1:?usage: pe_test.sh ROW}
setup() { program=${AGS_TEST_PROGRAM:-$AGS_PROGRAM}; }

row_protections() {
  # ASLR with 64-bit entropy, and no execution from data pages.
  "$AGS_OBJDUMP" -p "$program" >"$scratch/headers"
  missing=()
  for bit in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -qw "$bit" "$scratch/headers" || missing+=("$bit")
  done
  if ((${#missing[@]})); then fail "DllCharacteristics lacks ${missing[*]}"; fi
}
row_imports_system_dlls_only() {
  # Statically linked: no runtime DLL that Windows lacks, libssp's among them.
  "$AGS_OBJDUMP" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r' >"$scratch/dlls"
  if [[ ! -s $scratch/dlls ]]; then fail "no imports found"; fi
  while read -r dll; do
    case ${dll,,} in
    kernel32.dll | msvcrt.dll | advapi32.dll) ;;
    *) fail "imports $dll, which is not a system DLL" ;;
    esac
  done <"$scratch/dlls"
}
row_compiled_with() {
  # As on Linux: the last of each kind of flag is the one that counts.
  compile_line "$program" >"$scratch/line"
  if [[ ! -s $scratch/line ]]; then fail "no line that compiled main.cpp into $program"; fi
  ssp=$(grep -E '^-f(no-)?stack-protector' "$scratch/line" | tail -n 1)
  fortify=$(grep -E '^-[DU]_FORTIFY_SOURCE' "$scratch/line" | tail -n 1)
  if [[ $ssp != -fstack-protector-strong ]]; then fail "stack protector: ${ssp:-none}"; fi
  if [[ $fortify != -D_FORTIFY_SOURCE=3 ]]; then fail "fortify: ${fortify:-none}"; fi
}

run_row "$row"
echo "$row: passed"
