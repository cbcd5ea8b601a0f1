#!/usr/bin/env bash
# Startup cost of ags beside /bin/true and the same report from printf(1).
#
# Usage: bench/startup.sh [PATH-TO-AGS]      (default build/ags)
# The static build joins in when build-static/ags exists (cmake --workflow
# --preset static), or wherever AGS_STATIC_BIN points.
# A benchmark, run by hand: it is not part of the test suite.
set -euo pipefail

ags=${1:-build/ags}
static=${AGS_STATIC_BIN:-build-static/ags}
runs=${RUNS:-1000}          # timed runs per command, after a warm-up
rss_runs=${RSS_RUNS:-101}   # peak-memory samples per command

need=()
command -v valgrind >/dev/null || need+=(valgrind)
command -v hyperfine >/dev/null || need+=(hyperfine)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  echo "startup.sh: missing tools; install them with: apt-get install ${need[*]}" >&2
  exit 2
fi
if [[ ! -x $ags ]]; then
  echo "startup.sh: no program at $ags; build it first" >&2
  exit 2
fi

# The report as printf(1) prints it.
report='**************************************\n*******ALGORITMO GENETICO SIMPLE******\n'
report+='**************************************\nElabor\242: Dervok52q\n'
report+='Fecha: 1/julio/2013\n\nTx = 18.000000\nTy = 15.000000\n'
if ! cmp -s <("$ags") <(/usr/bin/printf "$report"); then
  echo "startup.sh: $ags does not print the expected report" >&2
  exit 1
fi

# Every figure is taken in the same small environment, so runs compare.
clean=(env -i PATH=/usr/bin:/bin LC_ALL=C)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

rows=()
# measure NAME COMMAND...: instructions, median wall time (µs), median peak RSS (KiB)
measure() {
  local name=$1
  shift
  local instructions us kib
  instructions=$("${clean[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
  "${clean[@]}" hyperfine -N --warmup 100 --runs "$runs" --style none \
    --export-csv "$scratch/time.csv" "$(printf '%q ' "$@")" >/dev/null 2>&1
  us=$(awk -F, 'NR == 2 { printf "%.0f", $4 * 1e6 }' "$scratch/time.csv")
  kib=$(for _ in $(seq "$rss_runs"); do
    "${clean[@]}" /usr/bin/time -f %M "$@" 2>&1 >/dev/null
  done | sort -n | sed -n "$(((rss_runs + 1) / 2))p")
  rows+=("$name|$instructions|$us|$kib")
}

measure /bin/true /bin/true
measure ags "$ags"
if [[ -x $static ]]; then
  measure "ags, static" "$static"
fi
measure "printf(1)" /usr/bin/printf "$report"

IFS='|' read -r _ base_i base_us base_kib <<<"${rows[0]}"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
echo "| command | instructions | vs true | median wall time | vs true | median peak RSS | vs true |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for row in "${rows[@]}"; do
  IFS='|' read -r name i us kib <<<"$row"
  printf '| %s | %s | %s | %s µs | %s | %s KiB | %s |\n' "$name" \
    "$i" "$(ratio "$i" "$base_i")" "$us" "$(ratio "$us" "$base_us")" \
    "$kib" "$(ratio "$kib" "$base_kib")"
done
