#!/usr/bin/env bash
# Startup cost of ags beside /bin/true, the same report from printf(1), and
# the floor: the report written by a program with no C library (floor.s).
#
# Usage: bench/startup.sh [PATH-TO-AGS]      (default build/ags)
#        bench/startup.sh --self-test PATH-TO-AGS
# The static build joins in when build-static/ags exists (cmake --workflow
# --preset static), or wherever AGS_STATIC_BIN points.
# A benchmark, run by hand: it is not part of the test suite. --self-test
# checks only its own arithmetic and checks, on known inputs, timing nothing.
set -euo pipefail

# The script's own arithmetic reads and prints numbers with a decimal
# point, whatever the caller's locale: awk reads "0.00049" as 0 where the
# decimal separator is a comma. So the figures' own arithmetic, microseconds
# and ratio below, runs awk in the C locale; median takes whole numbers.

# The middle value of the numbers on standard input, the lower of the two
# middle ones for an even count.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Microseconds, whole, from hyperfine's CSV export (its median, in seconds).
microseconds() { LC_ALL=C awk -F, 'NR == 2 { printf "%.0f\n", $4 * 1e6 }' "$1"; }
# A ratio of two figures, to two places.
ratio() { LC_ALL=C awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

# Whether a program prints the report byte for byte.
prints_report() { cmp -s <("$1") "$(dirname "$0")/../tests/expected.out"; }

if [[ ${1:-} == --self-test ]]; then
  fail() {
    echo "startup.sh --self-test: $*" >&2
    exit 1
  }
  # In a locale whose decimal separator is a comma, as a Spanish shell's is,
  # so that arithmetic read in the caller's locale shows here.
  comma=es_ES.UTF-8
  [[ $(LC_ALL=$comma locale decimal_point 2>/dev/null) == , ]] ||
    fail "$comma is not installed here, so the self-test cannot prove its figures locale-proof (Debian: locales-all)"
  export LC_ALL=$comma
  for known in "5:5" "3 1 2:2" "10 40 20 30:20" "7 7 1:7" "200 1000 30:200" "9 10 11:10"; do
    got=$(tr ' ' '\n' <<<"${known%%:*}" | median)
    if [[ $got != "${known##*:}" ]]; then fail "median of ${known%%:*} is $got, not ${known##*:}"; fi
  done
  made=$(mktemp)
  trap 'rm -f "$made"' EXIT
  printf '%s\n' command,mean,stddev,median,user ags,0.0005,0.1,0.0004856945,0.0001 >"$made"
  got=$(microseconds "$made")
  [[ $got == 486 ]] || fail "hyperfine's median of 0.0004856945 s reads as $got µs, not 486"
  for known in "1383 1257:1.10x" "11 110079:0.00x" "120159 110079:1.09x"; do
    read -r a b <<<"${known%%:*}"
    got=$(ratio "$a" "$b")
    if [[ $got != "${known##*:}" ]]; then fail "ratio of $a to $b is $got, not ${known##*:}"; fi
  done
  prints_report "${2:?--self-test needs the path of ags}" || fail "$2 does not print the report"
  if prints_report /bin/true; then fail "/bin/true passed for the report"; fi
  # A program whose report differs in its last byte alone.
  printf '#!/bin/sh\nhead -c -1 "%s" && printf x\n' "$(dirname "$0")/../tests/expected.out" >"$made"
  chmod +x "$made"
  if prints_report "$made"; then fail "a report with another last byte passed"; fi
  echo "self-test passed"
  exit 0
fi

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
for program in "$ags" "$static"; do
  if [[ ($program == "$ags" || -e $program) ]] && ! prints_report "$program"; then
    echo "startup.sh: $program does not print the expected report" >&2
    exit 1
  fi
done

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
    microseconds "$scratch/time.csv" >>"$scratch/us.$c"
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
