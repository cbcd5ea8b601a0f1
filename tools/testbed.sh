#!/usr/bin/env bash
# The package in a clean testbed of one Debian release for one machine, as
# Debian's buildds and autopkgtest have it: built there by sbuild with only
# its Build-Depends, tests on, and read by that release's lintian; installed
# and tested there by autopkgtest; installed, removed and purged by
# piuparts. In the testbed of this machine's own architecture, also the
# packages that data/machines.txt cross-builds in that release, and the
# presets whose cross toolchain and qemu come from it, each in a clean
# testbed of its own.
#
# Usage: testbed.sh RELEASE ARCH, from a git checkout, as root, with
# mmdebstrap, sbuild, autopkgtest, piuparts and uidmap installed and
# subordinate ids for root (/etc/subuid and /etc/subgid).
#        testbed.sh --all [ROOTS]   every testbed that the tables name: each
#                   release of data/releases.txt, each machine built there
#        testbed.sh --roots ROOTS   makes the clean root of each of those
#                   alone, as a tarball in the folder ROOTS, for --all ROOTS
#        testbed.sh --self-test     the loop of --all on made-up tables
#        testbed.sh --root RELEASE ARCH TARBALL   makes one clean testbed
#                   alone, as a tarball, for a later run to start from
#        testbed.sh --from TARBALL RELEASE ARCH   starts from that tarball,
#                   which it uses up, rather than making the testbed anew
# (CI makes the roots while it builds, then runs them.)
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh" || exit 1

# The testbeds, "RELEASE ARCH" a line: every release, each with the
# machines whose package is built in it; a release with none fails.
testbeds() {
  local release archs arch
  for release in $(releases codename); do
    archs=$(machines debian packages "(^|,)$release(,|$)")
    [[ -n $archs ]] || fail "no machine of data/machines.txt is built in a $release testbed"
    for arch in $archs; do echo "$release $arch"; done
  done
}

# Runs COMMAND... RELEASE ARCH for each testbed, one after another, with its
# standard input away from the list, and names those that ran: the one loop
# that both runs them and says which ran.
each_testbed() {
  local list release arch ran=()
  list=$(testbeds) || exit 1
  [[ -n $list ]] || fail "the tables name no testbed"
  while read -r -u 3 release arch; do
    "$@" "$release" "$arch" </dev/null || fail "the $release $arch testbed failed"
    ran+=("$release $arch")
  done 3<<<"$list"
  ((${#ran[@]})) || fail "no testbed ran"
  local IFS=,
  echo "testbeds: ${ran[*]}: passed"
}

# The loop's own cases, on made-up tables, with a stand-in for a testbed.
self_test() {
  mkdir "$scratch/data"
  printf '%s\n' 'codename debian' 'old 1' 'new 2' >"$scratch/data/releases.txt"
  printf '%s\n' 'debian packages' 'aa64 old,new' 'bb32 new-cross' 'cc64 old' >"$scratch/data/machines.txt"
  tables=$scratch/data
  # A testbed that reads its standard input, as an installer may.
  # shellcheck disable=SC2317 # called by each_testbed
  record() { cat >/dev/null; echo "$1 $2" >>"$scratch/ran"; }
  [[ $(each_testbed record) == "testbeds: old aa64,old cc64,new aa64: passed" ]] || fail "each_testbed says: $(each_testbed record)"
  [[ $(cat "$scratch/ran") == $'old aa64\nold cc64\nnew aa64' ]] || fail "each_testbed ran: $(cat "$scratch/ran")"
  echo "every testbed ran, each once, none eating the list"
  # shellcheck disable=SC2317 # called by each_testbed
  broken() { [[ "$1 $2" != "old cc64" ]]; }
  if (each_testbed broken) >/dev/null 2>"$scratch/said"; then fail "a failed testbed passed"; fi
  grep -qF "the old cc64 testbed failed" "$scratch/said" || fail "a failed testbed: $(cat "$scratch/said")"
  echo "a failed testbed: refused, named"
  printf '%s\n' 'codename debian' 'old 1' 'none 3' >"$scratch/data/releases.txt"
  if (each_testbed record) 2>"$scratch/said" >/dev/null; then fail "a release with no testbed passed"; fi
  grep -qF "no machine of data/machines.txt is built in a none testbed" "$scratch/said" ||
    fail "a release with no testbed: $(cat "$scratch/said")"
  echo "a release with no testbed: refused"
  printf '%s\n' 'codename debian' >"$scratch/data/releases.txt"
  if (each_testbed record) >/dev/null 2>&1; then fail "tables with no release passed"; fi
  echo "tables with no release: refused"
}

usage="usage: testbed.sh [--all [ROOTS] | --roots ROOTS | --root RELEASE ARCH TARBALL | --from TARBALL RELEASE ARCH | RELEASE ARCH]"
# One testbed of --all, from a root of ROOTS where given; one root of --roots.
from_roots() { if [[ -n $roots ]]; then bash "$0" --from "$roots/$1-$2.tar" "$1" "$2"; else bash "$0" "$1" "$2"; fi; }
root_of() { bash "$0" --root "$1" "$2" "$roots/$1-$2.tar"; }
case ${1:-} in
--self-test) self_test; exit 0 ;;
--all)
  roots=${2:-}
  each_testbed from_roots
  exit 0
  ;;
--roots)
  roots=${2:?$usage}
  mkdir -p "$roots"
  each_testbed root_of
  exit 0
  ;;
esac
made="" only_root=0
case ${1:-} in
--root) only_root=1 made=${4:?$usage} ;;
--from) made=${2:?$usage}; shift 2 ;;
esac
((only_root)) && shift
release=${1:?$usage} arch=${2:?$usage}
src=$(cd "$(dirname "$0")/.." && pwd)
[[ -n $(releases codename codename "^$release\$") ]] || fail "data/releases.txt has no release $release"
if [[ " $(machines debian packages "(^|,)$release(,|$)" | tr '\n' ' ')" != *" $arch "* ]]; then
  fail "data/machines.txt builds no $arch package in a $release testbed"
fi
((EUID == 0)) || fail "run testbed.sh as root: piuparts needs it"
for ids in /etc/subuid /etc/subgid; do
  grep -q '^root:' "$ids" 2>/dev/null ||
    fail "root has no subordinate ids in $ids (usermod --add-subuids 100000-165535 --add-subgids 100000-165535 root)"
done
this_release=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
[[ -n $this_release ]] || fail "/etc/os-release names no release"
aptopt=()
if [[ $(releases valid_until codename "^$release\$") == no ]]; then
  aptopt=(--aptopt='Acquire::Check-Valid-Until "false"')
fi
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
tarball=$scratch/$release-$arch.tar
work=$scratch/sbuild

if [[ -n $made && $only_root == 0 ]]; then
  [[ -s $made ]] || fail "no testbed tarball at $made"
  step "the clean $release $arch testbed made before, $made"
  mv "$made" "$tarball"
else
  step "a clean $release $arch testbed: mmdebstrap, unshare mode"
  mmdebstrap --variant=buildd --mode=unshare --arch="$arch" --include=apt-utils "${aptopt[@]}" \
    "$release" "$tarball"
  if ((only_root)); then
    mv "$tarball" "$made"
    echo "testbed $release $arch: made, as $made"
    exit 0
  fi
fi

step "sbuild: the $release $arch package built in the testbed with only its Build-Depends, tests on; that release's lintian"
bash "$src/tools/copy_tree.sh" "$src" "$work/ags"
(cd "$work" && dpkg-source -b ags)
(cd "$work" && sbuild --chroot-mode=unshare --chroot="$tarball" --dist="$release" --arch="$arch" \
  --run-lintian --lintian-opts="--pedantic --display-experimental --display-info" \
  --no-run-piuparts --no-run-autopkgtest --nolog "ags_$version.dsc") | tee "$scratch/sbuild.log"
bash "$src/tools/lintian_tags.sh" "$release" "$scratch/sbuild.log"

if [[ $arch == "$(dpkg --print-architecture)" ]]; then
  # The machines that the table cross-builds in this release's testbed, as
  # Debian cross-builds them. (Not Debian 13's armel, ppc64el or s390x: the
  # archive reached here lacks their builds of Debian 13's security update
  # of the C library, and a cross build needs the machine's libc6-dev at
  # the version the testbed's own libc6 has.)
  for host in $(machines debian packages "(^|,)$release-cross(,|$)"); do
    step "sbuild: the $release $host package cross-built in the $release $arch testbed"
    config=()
    if [[ $(machines tools debian "^$host\$") != "$this_release" ]]; then
      # Its tools come from this release alone, which has no
      # crossbuild-essential for it (unstable has none for loong64): sbuild
      # is given its cross compiler instead.
      config=("SBUILD_CONFIG=$scratch/sbuild-$host.conf")
      # shellcheck disable=SC2016 # Perl, for sbuild
      printf '$crossbuild_core_depends = { %s => [%s] };\n1;\n' "$host" \
        "'build-essential:native', 'g++-$(machines triplet debian "^$host\$"):native', 'libc-dev', 'libstdc++-dev'" \
        >"${config[0]#*=}"
    fi
    (cd "$work" && env "${config[@]}" sbuild --chroot-mode=unshare --chroot="$tarball" --dist="$release" \
      --host="$host" --profiles=cross,nocheck --no-run-lintian --no-run-piuparts --no-run-autopkgtest \
      --nolog "ags_$version.dsc")
    if ((${#config[@]} == 0)); then
      step "the $release $host package judged"
      AGS_SOURCE_DIR=$src AGS_EXPECTED=$src/tests/expected.out \
        bash "$src/checks/package_test.sh" --judge "$work/ags_${version}_$host.deb"
    fi
  done

  # The machines whose cross toolchain and qemu come from this release,
  # when it is not this machine's: their preset, and their package judged by
  # this release's qemu and lintian, in a clean testbed of it.
  if [[ $release != "$this_release" ]]; then
    for m in $(machines debian tools "^$release\$"); do
      step "cmake --workflow --preset $m, and the $release $m package judged, in a clean $release testbed with its cross toolchain and qemu"
      bench=$scratch/bench-$m
      bash "$src/tools/copy_tree.sh" "$src" "$bench/ags"
      # shellcheck disable=SC2016 # expanded in the testbed
      run='cd /srv/ags && git init -q && git add -A && cmake --workflow --preset "$0"'
      deb=$work/ags_${version}_$m.deb
      copy=("$bench/ags")
      if [[ -e $deb ]]; then
        copy+=("$deb")
        # shellcheck disable=SC2016 # expanded in the testbed
        run+=' && AGS_SOURCE_DIR=$PWD AGS_EXPECTED=$PWD/tests/expected.out bash checks/package_test.sh --judge "/srv/${1##*/}"'
      fi
      mmdebstrap --variant=apt --mode=unshare "${aptopt[@]}" \
        --include="cmake,make,git,g++,g++-$(machines triplet debian "^$m\$"),qemu-user,googletest,libgtest-dev,po4a,locales,file,dpkg-dev,lintian,devscripts" \
        --customize-hook="copy-in ${copy[*]} /srv" \
        --customize-hook="chroot \"\$1\" bash -euo pipefail -c '$run' $m $deb" \
        "$release" /dev/null
    done
  fi
fi

step "autopkgtest: the $release $arch package installed in the testbed, and tested there, no skip undeclared"
# Through a pipe: its unshare backend reopens its standard output, which
# would cut a log file short.
autopkgtest -U "$work/ags_${version}_$arch.changes" "$work/ags/" -- \
  unshare --arch "$arch" --tarball "$tarball" 2>&1 | cat

step "piuparts: the $release $arch package installed, removed and purged in the testbed, nothing left"
gzip -1 "$tarball" # piuparts reads only a gzipped base
# debconf makes /var/cache/debconf/tmp.ci/ for its templates whenever apt
# installs anything where apt-utils is (sbuild needs it here): its own
# scratch, left by any package's run, and no file of ours.
piuparts --basetgz="$tarball.gz" --distribution="$release" --keep-sources-list \
  --ignore=/var/cache/debconf/tmp.ci/ "$work/ags_${version}_$arch.deb"
echo "testbed $release $arch: passed"
