#!/usr/bin/env bash
# Startup cost of ags beside /bin/true, the same report from printf(1), and
# the floor: the report written by a program with no C library (floor.s).
#
# Usage: bench/startup.sh [PATH-TO-AGS]      (default build/ags)
# The static build joins in when build-static/ags exists (cmake --workflow
# --preset static), or wherever AGS_STATIC_BIN points.
# A benchmark, run by hand: it is not part of the test suite.
set -euo pipefail

ags=${1:-build/ags}
static=${AGS_STATIC_BIN:-build-static/ags}
rounds=${ROUNDS:-5}         # timing rounds, taken in turn so drift hits all alike
runs=${RUNS:-200}           # timed runs per command in each round, after a warm-up
rss_runs=${RSS_RUNS:-101}   # peak-memory samples per command

need=()
command -v valgrind >/dev/null || need+=(valgrind)
command -v as >/dev/null && command -v ld >/dev/null || need+=(binutils)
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

# The report as printf(1) prints it: the expected bytes are its format,
# which holds no % or \ to be read as anything but itself.
expected=$(dirname "$0")/../tests/expected.out
report=$(cat "$expected" && echo x)
report=${report%x}
if [[ $report == *[%\\]* ]] || ! cmp -s <(/usr/bin/printf "$report") "$expected"; then
  echo "startup.sh: printf(1) cannot print $expected as its format" >&2
  exit 1
fi
if ! cmp -s <("$ags") "$expected"; then
  echo "startup.sh: $ags does not print the expected report" >&2
  exit 1
fi

# Every figure is taken in the same environment of two variables, PATH and
# LC_ALL=C, so runs compare.
clean=(env -i PATH=/usr/bin:/bin LC_ALL=C)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [[ $(uname -m) != x86_64 ]]; then
  echo "startup.sh: the floor is x86-64 assembly; this machine is $(uname -m)" >&2
  exit 2
fi
floor=$scratch/floor
as -I "$(dirname "$expected")" -o "$floor.o" "$(dirname "$0")/floor.s"
ld -o "$floor" "$floor.o"
if ! cmp -s <("$floor") <("$ags"); then
  echo "startup.sh: the floor does not print the report" >&2
  exit 1
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Each command is kept shell-quoted, as hyperfine takes it.
names=() commands=()
add() {
  names+=("$1")
  shift
  commands+=("$(printf '%q ' "$@")")
}
add floor "$floor"
add /bin/true /bin/true
add ags "$ags"
if [[ -x $static ]]; then
  add "ags, static" "$static"
fi
add "printf(1)" /usr/bin/printf "$report"

# Wall time: each round times every command in turn, so drift in the
# machine's load hits all alike; a figure is the median of the rounds.
for _ in $(seq "$rounds"); do
  for c in "${!commands[@]}"; do
    "${clean[@]}" hyperfine -N --warmup 50 --runs "$runs" --style none \
      --export-csv "$scratch/time.csv" "${commands[$c]}" >/dev/null 2>&1
    awk -F, 'NR == 2 { printf "%.0f\n", $4 * 1e6 }' "$scratch/time.csv" >>"$scratch/us.$c"
  done
done

rows=()
for c in "${!commands[@]}"; do
  argv=()
  eval "argv=(${commands[$c]})"  # %q output, safe to read back
  # Every instruction run in user space, to the exit system call's own.
  instructions=$("${clean[@]}" valgrind --tool=lackey "${argv[@]}" 2>&1 >/dev/null |
    sed -n 's/.*guest instrs: *//p' | tr -d ,)
  kib=$(for _ in $(seq "$rss_runs"); do
    "${clean[@]}" /usr/bin/time -f %M "${argv[@]}" 2>&1 >/dev/null
  done | median)
  rows+=("${names[$c]}|$instructions|$(median <"$scratch/us.$c")|$kib")
done

IFS='|' read -r _ floor_i floor_us floor_kib <<<"${rows[0]}"
IFS='|' read -r _ true_i true_us true_kib <<<"${rows[1]}"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
echo "| command | instructions | vs floor | vs true | median wall time | vs floor | vs true |" \
  "median peak RSS | vs floor | vs true |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for row in "${rows[@]}"; do
  IFS='|' read -r name i us kib <<<"$row"
  printf '| %s | %s | %s | %s | %s µs | %s | %s | %s KiB | %s | %s |\n' "$name" \
    "$i" "$(ratio "$i" "$floor_i")" "$(ratio "$i" "$true_i")" \
    "$us" "$(ratio "$us" "$floor_us")" "$(ratio "$us" "$true_us")" \
    "$kib" "$(ratio "$kib" "$floor_kib")" "$(ratio "$kib" "$true_kib")"
done
