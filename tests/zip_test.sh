#!/usr/bin/env bash
# The Windows zip that cpack makes of the build. Usage: zip_test.sh ROW,
# one of the rows below.
#
# AGS_BINARY_DIR is the build tree, AGS_SOURCE_DIR the source tree,
# AGS_CPACK and AGS_OBJDUMP (for PE) the tools.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh" || exit 1

row=${1:?usage: zip_test.sh ROW}

# Makes the zip from the build tree into DIR, without the builder's own
# SOURCE_DATE_EPOCH unless the caller sets one, and prints its path.
make_zip() {
  (cd "$AGS_BINARY_DIR" && "$AGS_CPACK" -G ZIP -B "$1" >/dev/null) || fail "cpack failed"
  ls "$1"/*.zip
}

# The distinct times of a zip's files, as stored.
zip_times() { zipinfo -T "$1" | awk '/^-/ { print $(NF - 1) }' | sort -u; }

# TIME (anything date -d reads) as a zip stores it: the even second at or
# before it, in UTC.
zip_time() { TZ=UTC date -d "@$(($(date -d "$1" +%s) / 2 * 2))" +%Y%m%d.%H%M%S; }

row_contents() {
  # The licence, the two READMEs and a stripped ags.exe, each at the time of
  # the latest changelog entry, or at SOURCE_DATE_EPOCH's when set. An odd
  # epoch, which a zip cannot hold, goes down to the even second before it.
  zip=$(make_zip "$scratch/zip")
  unzip -Z1 "$zip" | LC_ALL=C sort >"$scratch/list"
  if ! printf '%s\n' LEEME.txt LICENSE README.txt ags.exe | cmp -s - "$scratch/list"; then
    fail "the zip holds: $(tr '\n' ' ' <"$scratch/list")"
  fi
  unzip -q -d "$scratch/unzipped" "$zip"
  # The Spanish README as written, byte order mark and all; every text file
  # with CR LF line ends, for Notepad, and otherwise its source's bytes.
  cmp "$scratch/unzipped/LEEME.txt" "$AGS_SOURCE_DIR/windows/LEEME.txt" || fail "LEEME.txt changed in the zip"
  for doc in LICENSE:LICENSE README.txt:windows/README.txt LEEME.txt:windows/LEEME.txt; do
    zipped=$scratch/unzipped/${doc%%:*}
    bare=$(grep -cv $'\r$' "$zipped" || true)
    if ((bare > 0)); then fail "${doc%%:*} has $bare lines in the zip that end without CR LF"; fi
    if ! tr -d '\r' <"$zipped" | cmp -s - <(tr -d '\r' <"$AGS_SOURCE_DIR/${doc#*:}"); then
      fail "${doc%%:*} in the zip is not ${doc#*:}"
    fi
  done
  "$AGS_OBJDUMP" -t "$scratch/unzipped/ags.exe" >"$scratch/symbols"
  if ! grep -qx 'no symbols' "$scratch/symbols"; then fail "ags.exe keeps its symbols"; fi
  want=$(zip_time "$(sed -n 's/^ -- .*>  //p' "$AGS_SOURCE_DIR/debian/changelog" | head -n 1)")
  if [[ $(zip_times "$zip") != "$want" ]]; then fail "file times $(zip_times "$zip"), not $want"; fi
  zip=$(SOURCE_DATE_EPOCH=1700000001 make_zip "$scratch/dated")
  want=20231114.221320
  if [[ $(zip_times "$zip") != "$want" ]]; then fail "file times $(zip_times "$zip"), not $want"; fi
}
row_same_in_any_time_zone() {
  # The same bytes whatever the builder's time zone and umask.
  first=$(TZ=UTC make_zip "$scratch/utc")
  # POSIX zones, which need no tzdata: UTC+14 and UTC-10.
  for zone in LINT-14 HST10; do
    other=$(export TZ=$zone && umask 077 && make_zip "$scratch/$zone")
    if ! cmp "$first" "$other"; then fail "the zip made in $zone, under umask 077, differs"; fi
  done
}

run_row "$row"
echo "$row: passed"
