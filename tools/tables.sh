#!/usr/bin/env bash
# What the tree's data makes: PACKAGING.md's machines table, from
# data/machines.txt and data/releases.txt, its table of what
# hardening-check says, from debian/tests/hardening-check.lines,
# cmake/machines.json, the presets of each machine, and debian/control's
# valgrind dependency. A table sits between a line "<!-- made by
# tools/tables.sh ... -->" and "<!-- end -->"; change the data, not what it
# makes, then run this.
#
# Usage: tables.sh           writes them
#        tables.sh --check   fails, naming the file, if one is stale
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh" || exit 1
src=$AGS_SOURCE_DIR

# What the documents call RELEASE: "Debian 12", or "unstable".
# shellcheck disable=SC2317 # each table is called by its name, from the list below
release_name() {
  local d
  d=$(releases debian codename "^$1\$")
  [[ -n $d ]] || fail "data/releases.txt has no release $1"
  if [[ $d == unstable ]]; then echo unstable; else echo "Debian $d"; fi
}

# "A", "A and B", "A, B and C".
# shellcheck disable=SC2317
joined() {
  local out="" i
  for ((i = 1; i <= $#; i++)); do
    if ((i == 1)); then out=${!i}; elif ((i == $#)); then out+=" and ${!i}"; else out+=", ${!i}"; fi
  done
  echo "$out"
}

# The machines table: each machine's triplet, where its suite runs, where its
# package is made, and its control-flow protection.
# shellcheck disable=SC2317
machines_table() {
  local home m r native cross_in cross_here suite package tools protection
  home=$(machines tools debian '^amd64$')
  echo '| Debian | triplet | suite | package | control-flow protection |'
  echo '|---|---|---|---|---|'
  for m in $(machines debian); do
    native=() cross_in=() cross_here=no
    for r in $(machines packages debian "^$m\$" | tr , ' '); do
      case $r in
      -) ;;
      cross) cross_here=yes ;;
      *-cross) cross_in+=("$(release_name "${r%-cross}")") ;;
      *) native+=("$(release_name "$r")") ;;
      esac
    done
    qemu=qemu-$(machines qemu debian "^$m\$")
    if [[ $m == amd64 ]]; then
      suite="natively, and in clean $(joined "${native[@]}") testbeds"
    elif ((${#native[@]})); then
      suite="natively in clean $(joined "${native[@]}") $m testbeds; under $qemu"
    else
      suite="under $qemu"
    fi
    tools=$(machines tools debian "^$m\$")
    if [[ $tools != "$home" ]]; then
      suite+=", with $(release_name "$tools")'s cross toolchain and qemu, in a clean testbed of it"
    fi
    package=""
    ((${#native[@]})) && package="built and tested there, and through piuparts"
    if [[ $cross_here == yes ]]; then
      [[ -n $package ]] && package+="; "
      package+="cross-built on $(release_name "$home")"
      ((${#cross_in[@]})) && package+=", and in a clean $(joined "${cross_in[@]}") testbed"
    elif ((${#cross_in[@]})); then
      [[ -n $package ]] && package+="; "
      package+="cross-built in a clean $(joined "${cross_in[@]}") testbed"
    fi
    [[ -n $package ]] || package="not made"
    protection=$(machines protection debian "^$m\$")
    [[ $protection == - ]] && protection="none on this machine" || protection="\`$protection\`"
    echo "| $m | $(machines triplet debian "^$m\$") | $suite | $package | $protection |"
  done
}

# What hardening-check says of the package: each line as the tool prints
# it, less the mark of an ignored protection, and why it reads so.
# shellcheck disable=SC2317
hardening_check_table() {
  echo '| line | what it means here |'
  echo '|---|---|'
  awk -F ' [|] ' '/^#/ || NF == 0 { next } { sub(/ \(ignored\)$/, "", $2); print "| " $2 " | " $3 " |" }' \
    "$src/debian/tests/hardening-check.lines"
}

# The configure, build, test and workflow presets of each machine but amd64,
# the native build, named as Debian names the machine; each workflow ends
# with the machine's judging test preset, NAME-judge.
# shellcheck disable=SC2317
machine_presets() {
  local home m kind sep tools label
  home=$(machines tools debian '^amd64$')
  echo '{'
  echo '  "version": 6,'
  echo '  "vendor": {"ags": "made by bash tools/tables.sh from data/machines.txt: change that, then run it"},'
  echo '  "include": ["presets.json"],'
  for kind in configure build test workflow; do
    echo "  \"${kind}Presets\": ["
    sep=""
    for m in $(cross_machines); do
      printf '%s' "$sep"
      case $kind in
      configure)
        tools=$(machines tools debian "^$m\$")
        label="$m ($(machines triplet debian "^$m\$")), cross-compiled, tested under qemu-$(machines qemu debian "^$m\$")"
        [[ $tools == "$home" ]] || label+="; $(release_name "$tools")'s cross toolchain"
        printf '    {"name": "%s", "inherits": "cross", "displayName": "%s",\n' "$m" "$label"
        printf '     "cacheVariables": {"AGS_TRIPLET": "%s"}}' "$(machines triplet debian "^$m\$")"
        ;;
      build) printf '    {"name": "%s", "configurePreset": "%s"}' "$m" "$m" ;;
      test)
        printf '    {"name": "%s", "inherits": "base", "configurePreset": "%s"},\n' "$m" "$m"
        printf '    {"name": "%s-judge", "inherits": "judge", "configurePreset": "%s"}' "$m" "$m"
        ;;
      workflow)
        printf '    {"name": "%s", "steps": [{"type": "configure", "name": "%s"}, {"type": "build", "name": "%s"},\n' "$m" "$m" "$m"
        printf '      {"type": "test", "name": "%s"}, {"type": "test", "name": "%s-judge"}]}' "$m" "$m"
        ;;
      esac
      sep=$',\n'
    done
    printf '\n  ]%s\n' "$([[ $kind == workflow ]] || echo ,)"
  done
  echo '}'
}

# debian/control's valgrind dependency: the machines where the table proves
# that valgrind sees the heap, which the tests' configure requires it on.
# shellcheck disable=SC2317
valgrind_depends() { echo "valgrind [$(machines debian valgrind '^yes$' | sort | paste -sd ' ')]"; }

# DOC with its one "valgrind [...]" replaced by what TABLE prints.
replaced() {
  local doc=$1 table=$2 made
  made=$("$table")
  [[ $(grep -cE 'valgrind \[[^]]*\]' "$src/$doc") == 1 ]] || fail "$doc has not one \"valgrind [...]\" for $table"
  awk -v made="$made" '{ sub(/valgrind \[[^]]*\]/, made); print }' "$src/$doc"
}

# DOC with the block under its "made by" line replaced by what TABLE prints.
rewritten() {
  local doc=$1 table=$2
  "$table" >"$scratch/table"
  awk -v table="$scratch/table" -v name="$table" '
    $0 ~ "^<!-- made by tools/tables.sh \\(" name "\\)" { print; print ""; while ((getline line <table) > 0) print line; print ""; skip = 1; found = 1; next }
    skip && /^<!-- end -->$/ { skip = 0 }
    !skip { print }
    END { if (!found || skip) exit 1 }' "$src/$doc" ||
    fail "$doc has no \"<!-- made by tools/tables.sh ($table) -->\" line with \"<!-- end -->\" below it"
}

# Each table, as the document it is in and the function that makes it; and
# each file made whole.
made=(PACKAGING.md:machines_table PACKAGING.md:hardening_check_table)
whole=(cmake/machines.json:machine_presets)
spans=(debian/control:valgrind_depends)
status=0
for entry in "${made[@]}" "${whole[@]}" "${spans[@]}"; do
  doc=${entry%%:*} table=${entry#*:}
  if [[ " ${whole[*]} " == *" $entry "* ]]; then
    "$table" >"$scratch/doc"
  elif [[ " ${spans[*]} " == *" $entry "* ]]; then
    replaced "$doc" "$table" >"$scratch/doc"
  else
    rewritten "$doc" "$table" >"$scratch/doc"
  fi
  if [[ -f $src/$doc ]] && cmp -s "$scratch/doc" "$src/$doc"; then continue; fi
  if [[ ${1:-} == --check ]]; then
    diff "$src/$doc" "$scratch/doc" >&2 || true
    echo "FAIL: $doc's $table is not what the data makes (< the document, > the data's): run bash tools/tables.sh" >&2
    status=1
  else
    cp "$scratch/doc" "$src/$doc"
    echo "tables.sh: wrote $doc's $table"
  fi
done
exit "$status"
