#!/usr/bin/env bash
# The Debian packages, built by Debian's tools from a copy of the tree and
# judged as Debian judges them. Usage: package_test.sh ROW, one of amd64
# (with the tests) and nocheck_option (DEB_BUILD_OPTIONS=nocheck);
# package_test.sh --cross ARCH cross-builds ARCH's, with the nocheck
# profile, for each machine whose row in data/machines.txt says "cross";
# package_test.sh --judge DEB judges a package built elsewhere (as sbuild
# cross-builds one in a testbed) as the rows judge theirs.
#
# AGS_SOURCE_DIR is the source tree, a git checkout; AGS_EXPECTED the
# report's bytes. A cross row needs that machine's C library from Debian
# (libc6-dev:armhf, say) and runs the packaged program under qemu-user,
# which loads that same C library.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh" || exit 1

row=${1:?usage: package_test.sh amd64|nocheck_option|--cross ARCH|--judge DEB}

# A copy of the tree to build in, far from UTC (a POSIX zone, which needs no
# tzdata), so that a file time read or written in the local zone shows.
setup() {
  export TZ=LINT-14
  bash "$AGS_SOURCE_DIR/tools/copy_tree.sh" "$AGS_SOURCE_DIR" "$scratch/ags"
  cd "$scratch/ags"
  version=$(dpkg-parsechangelog -SVersion)
  log=$scratch/build.log
}

# Either way of asking for no tests leaves them out, so that GoogleTest is
# not needed.
untested() {
  grep -q -- '-DBUILD_TESTING=OFF' "$log" || fail "the tests were configured"
  if grep -q 'GoogleTest' "$log"; then fail "a nocheck build looked for GoogleTest"; fi
}

row_amd64() {
  # From a checkout older than the latest changelog entry, whose files'
  # times the package must not keep.
  find . -exec touch --no-dereference --date=@946684800 {} +
  # With the tests, as a buildd builds it; no time from the builder's shell.
  env -u SOURCE_DATE_EPOCH -u DEB_BUILD_OPTIONS dpkg-buildpackage -b -us -uc >"$log" 2>&1 ||
    fail "dpkg-buildpackage: $(tail -n 30 "$log")"
  # The suite ran in build type None, requiring GoogleTest, every test
  # passed and none skipped.
  grep -q -- '-DCMAKE_BUILD_TYPE=None' "$log" || fail "not built as type None"
  grep -q -- '-DAGS_REQUIRE_TESTS=ON' "$log" || fail "the tests were not required"
  grep -q '^100% tests passed' "$log" || fail "the suite did not pass"
  grep -qE '^hardening += ' "$log" || fail "no hardening test ran"
  if grep -q 'tests did not run' "$log"; then fail "tests skipped: $(grep -A 20 'did not run' "$log")"; fi
  # Debian's hardening flags reached every compile and link line.
  blhc --all --debian "$log" || fail "blhc finds the build's flags wanting"
  # The debug symbols, which record the code-generation switches, hold no trace of
  # where the build ran (read decoded, since their sections are compressed),
  # and neither does the program.
  for package in ags ags-dbgsym; do
    dpkg-deb -x "$scratch/${package}_${version}_amd64.deb" "$scratch/traces"
  done
  info=$(readelf --debug-dump=info,line "$(find "$scratch/traces/usr/lib/debug" -name '*.debug')" 2>/dev/null)
  grep -q 'DW_AT_producer.*-fstack-protector-strong' <<<"$info" || fail "no compile switches in the debug symbols"
  if grep -qF "$scratch" <<<"$info" || grep -rqF "$scratch" "$scratch/traces"; then
    fail "the package records the build path $scratch"
  fi
}

row_nocheck_option() {
  DEB_BUILD_OPTIONS=nocheck env -u SOURCE_DATE_EPOCH -u DEB_BUILD_PROFILES \
    dpkg-buildpackage -b -us -uc >"$log" 2>&1 || fail "dpkg-buildpackage: $(tail -n 30 "$log")"
  untested
}

# debian/tests' TEST, as autopkgtest runs it, on PROGRAM; what it says is in
# $scratch/said.
judged() {
  AUTOPKGTEST_TMP=$(mktemp -d "$scratch/autopkgtest.XXXX") AGS_TEST_PROGRAM=$2 \
    bash "debian/tests/$1" >"$scratch/said" 2>&1
}

# The package's own tests of the installed program, debian/tests' report and
# hardening-check, given the program built here, which they must pass, and
# programs that each must refuse, for its reason: so that a test weakened
# until it lets a fault through turns this row red. The row judges no
# package, so it ends here.
row_debian_tests() {
  local test name want body lines
  for test in report hardening-check; do
    judged "$test" "$AGS_PROGRAM" || fail "debian/tests/$test refuses $AGS_PROGRAM: $(cat "$scratch/said")"
    echo "debian/tests/$test: passes the built program"
  done
  # Each made-up program and the words its refusal must hold. Each prints
  # the report where it can, as the program does.
  while IFS='@' read -r test name want body; do
    printf '#!/bin/sh\n%s\n' "$body" >"$scratch/$name"
    chmod +x "$scratch/$name"
    if judged "$test" "$scratch/$name"; then fail "debian/tests/$test passes $name: $(cat "$scratch/said")"; fi
    grep -qF -- "$want" "$scratch/said" || fail "debian/tests/$test refuses $name, but not with \"$want\": $(cat "$scratch/said")"
    echo "debian/tests/$test: refuses $name"
  done <<CASES
report@success_on_a_full_disk@status 0 on a full disk, not 1@cat "$AGS_EXPECTED" 2>/dev/null; exit 0
report@status_2_on_a_full_disk@status 2 on a full disk, not 1@cat "$AGS_EXPECTED" 2>/dev/null || exit 2
report@another_failure_line@err differ@cat "$AGS_EXPECTED" 2>/dev/null || { echo "ags: failed" >&2; exit 1; }
report@reads_its_arguments@differ@[ \$# -eq 0 ] || { echo "usage: ags"; exit 0; }; exec "$AGS_PROGRAM"
report@another_report@out /@echo; exec "$AGS_PROGRAM"
CASES
  # A binary that binds lazily, the one protection left out: built from the
  # program's own source, as the build would but for -z now.
  g++ -O2 -D_FORTIFY_SOURCE=2 -fPIE -pie -Wl,-z,relro,-z,lazy -o "$scratch/lazy" "$AGS_SOURCE_DIR/main.cpp" ||
    fail "cannot build a lazily bound program"
  if judged hardening-check "$scratch/lazy"; then fail "debian/tests/hardening-check passes a lazily bound program"; fi
  grep -qF -- '>  Immediate binding: no, not found!' "$scratch/said" ||
    fail "debian/tests/hardening-check refuses a lazily bound program, but not for its binding: $(cat "$scratch/said")"
  echo "debian/tests/hardening-check: refuses a lazily bound program"
  # And a table of lines that it cannot read (this row's copy of it).
  lines=debian/tests/hardening-check.lines
  cp "$lines" "$scratch/lines"
  echo 'always | a line with no why' >>"$lines"
  if judged hardening-check "$AGS_PROGRAM"; then fail "debian/tests/hardening-check reads a row with no WHY"; fi
  grep -qF -- "$lines:$(wc -l <"$lines"): not WHERE | LINE | WHY" "$scratch/said" ||
    fail "debian/tests/hardening-check reads a row with no WHY, or says other: $(cat "$scratch/said")"
  cp "$scratch/lines" "$lines"
  echo "debian/tests/hardening-check: refuses a row with no WHY"
  echo "debian_tests: passed"
  exit 0
}

# Cross-built for a machine that the table says so of, and judged.
cross() {
  arch=$1
  packages=$(machines packages debian "^$arch\$")
  [[ $packages =~ (^|,)cross(,|$) ]] || fail "data/machines.txt makes no cross package for $arch"
  env -u SOURCE_DATE_EPOCH -u DEB_BUILD_OPTIONS dpkg-buildpackage -a "$arch" -Pcross,nocheck -b -us -uc \
    >"$log" 2>&1 || fail "dpkg-buildpackage: $(tail -n 30 "$log")"
  untested
}

case $row in
--cross)
  setup
  cross "${2:?usage: package_test.sh --cross ARCH}"
  ;;
--judge)
  deb=$(realpath "${2:?usage: package_test.sh --judge DEB}")
  setup
  arch=$(dpkg-deb -f "$deb" Architecture)
  ;;
*)
  arch=amd64
  run_row "$row"
  ;;
esac
deb=${deb:-$scratch/ags_${version}_$arch.deb}

# Another machine's program runs under qemu-user, with its C library from
# Debian where that is installed, else from its cross toolchain's copy.
if [[ $arch == "$(dpkg --print-architecture)" ]]; then
  run=()
else
  qemu=$(machines qemu debian "^$arch\$")
  [[ -n $qemu ]] || fail "data/machines.txt has no row for $arch"
  run=("$(command -v "qemu-$qemu")") || fail "no qemu-$qemu"
  if [[ ! -e /lib/$(machines multiarch debian "^$arch\$")/libc.so.6 ]]; then
    run+=(-L "/usr/$(machines triplet debian "^$arch\$")")
  fi
fi

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$scratch/packaged"
diff - "$scratch/packaged" <<'LIST' || fail "the package holds another list of files"
./usr/bin/ags
./usr/share/doc/ags/changelog.gz
./usr/share/doc/ags/copyright
./usr/share/man/es/man1/ags.1.gz
./usr/share/man/man1/ags.1.gz
LIST
dpkg-deb -x "$deb" "$scratch/unpacked"
# The C library alone, at the newest symbol version that the program asks
# for: 2.34 (__libc_start_main), or a younger port's first and only one.
versions=$(readelf --dyn-syms -W "$scratch/unpacked/usr/bin/ags" | grep -oE '@GLIBC_[0-9.]+' |
  sed 's/^@GLIBC_//' | sort -uV)
glibc=$(tail -n 1 <<<"$versions")
if [[ $glibc != 2.34 && $versions == *$'\n'* ]]; then
  fail "the program asks for the C library's ${glibc:-no} version, not 2.34: ${versions//$'\n'/ }"
fi
for field in "Architecture=$arch" "Depends=libc6 (>= $glibc)" "Version=$version"; do
  got=$(dpkg-deb -f "$deb" "${field%%=*}")
  if [[ $got != "${field#*=}" ]]; then fail "${field%%=*}: $got, not ${field#*=}"; fi
done
"${run[@]}" "$scratch/unpacked/usr/bin/ags" | cmp - "$AGS_EXPECTED"
status=0
"${run[@]}" "$scratch/unpacked/usr/bin/ags" >/dev/full 2>"$scratch/full.err" || status=$?
if ((status != 1)); then fail "on /dev/full: status $status, not 1"; fi
full_err=$(cat "$AGS_SOURCE_DIR/tests/expected.err")
if [[ $(cat "$scratch/full.err") != "$full_err" ]]; then
  fail "on /dev/full: \"$(cat "$scratch/full.err")\", not \"$full_err\""
fi
# Debian's own reading of the binary: printf and fprintf both go through
# their checked forms, and nothing that the tool knows goes unchecked. (Its
# status also counts protections that it cannot see in so small a program.)
command -v hardening-check >/dev/null || fail "no hardening-check to judge the package (Debian: devscripts)"
said=$(LC_ALL=C hardening-check --verbose "$scratch/unpacked/usr/bin/ags" || true)
fortify=$(grep $'^\t' <<<"$said" | tr -d '\t' | sort | paste -sd ,)
if ! grep -qx ' Fortify Source functions: yes' <<<"$said" || [[ $fortify != "protected: fprintf,protected: printf" ]]; then
  fail "hardening-check: $said"
fi
# The package's own tests of the installed program, on the packaged one,
# where it runs natively.
if ((${#run[@]} == 0)); then
  for test in report hardening-check; do
    judged "$test" "$scratch/unpacked/usr/bin/ags" || fail "debian/tests/$test refuses the package: $(cat "$scratch/said")"
  done
fi
# Every file at the time of the latest changelog entry, whatever the
# checkout's age and the clock.
want=$(TZ=UTC date -d "@$(dpkg-parsechangelog -STimestamp)" '+%F %T')
while read -r day time file; do
  if [[ "$day $time" != "$want" ]]; then fail "$file is dated $day $time, not $want"; fi
done < <(dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '$1 !~ /^d/ { print $4, $5, $6 }')
TMPDIR=$scratch lintian --display-info --pedantic --display-experimental \
  --fail-on error,warning,info,pedantic,experimental "$deb" >"$scratch/lintian.log" 2>"$scratch/lintian.err" ||
  fail "lintian: $(cat "$scratch/lintian.log" "$scratch/lintian.err")"
if [[ -s $scratch/lintian.log ]]; then fail "lintian tags the package: $(cat "$scratch/lintian.log")"; fi
echo "${deb##*/}: passed"
