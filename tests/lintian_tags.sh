#!/usr/bin/env bash
# Holds what one release's lintian said of the package, in the log of an
# sbuild run with --run-lintian, to PACKAGING.md's table of the tags that
# each release's lintian gives: each tag given must be declared there for
# that release, and each tag declared for it must have been given, so that
# the table cannot rot.
#
# Usage: lintian_tags.sh RELEASE LOG   RELEASE as Debian names it: bookworm, say
#        lintian_tags.sh --self-test   the checker against logs made up to bite it
#
# A row of the table names its releases in its first cell and its tags in
# its second, each in backticks, a tag as "PACKAGE TYPE: TAG" ("ags source:
# newer-standards-version") or "PACKAGE: TAG" for a binary package's. A
# release must be in the table, with "none" if its lintian says nothing.
set -euo pipefail
# shellcheck source=tests/lib.sh
source "$(dirname "$0")/lib.sh" || exit 1

# The tags of LOG, one "PACKAGE[ TYPE]: TAG" line each, sorted and unique;
# status 1 if lintian did not run there, or did not finish.
given() {
  awk '/^Running lintian\.\.\.$/ { on = 1; next }
    on && /^I: Lintian run was successful\.$/ { finished = 1; exit }
    on && /^E: Lintian run failed/ { exit }
    on && /^[EWIPX]: [^:]+: [^ ]+/ { sub(/^[EWIPX]: /, ""); i = index($0, ": ")
      tag = substr($0, i + 2); sub(/ .*/, "", tag); print substr($0, 1, i) " " tag }
    END { exit !finished }' "$1" | sort -u
  return "${PIPESTATUS[0]}"
}

# The tags that TABLE declares for RELEASE, sorted; status 1 if no row names it.
declared() {
  local cells tags found=()
  cells=$(table_rows "What each release.s lintian says" "$1" "$2") || return 1
  while IFS= read -r tags; do
    while [[ $tags =~ \`([^\`]+)\`(.*) ]]; do
      found+=("${BASH_REMATCH[1]}")
      tags=${BASH_REMATCH[2]}
    done
  done <<<"$cells"
  ((${#found[@]} == 0)) || printf '%s\n' "${found[@]}" | sort -u
}

judge() {
  local release=$1 log=$2 table=$3 want got
  got=$(given "$log") || fail "$log: $release's lintian did not run, or did not finish"
  want=$(declared "$release" "$table") || fail "$table's table of lintian tags names no release \`$release\`"
  local extra missing
  extra=$(comm -13 <(echo "$want") <(echo "$got") | sed '/^$/d')
  missing=$(comm -23 <(echo "$want") <(echo "$got") | sed '/^$/d')
  if [[ -n $extra ]]; then
    echo "FAIL: $release's lintian gives what no row declares for \`$release\`: ${extra//$'\n'/, }" >&2
  fi
  if [[ -n $missing ]]; then
    echo "FAIL: declared for \`$release\`, but not given by its lintian: ${missing//$'\n'/, }" >&2
  fi
  [[ -z $extra && -z $missing ]] || exit 1
  echo "$release: every lintian tag declared, every declared tag given ($(echo "$want" | grep -c . || true) declared)"
}

# Made-up logs and a table, each a situation the checker must judge rightly.
self_test() {
  cat >"$scratch/table.md" <<'TABLE'
### What each release's lintian says

| release | tags | why |
|---|---|---|
| `old` | `ags source: newer-standards-version` | why |
| `old`, `new` | `ags changes: distribution-and-changes-mismatch` | why |
| `quiet` | none | |
TABLE
  run() { # NAME RELEASE WANT(pass|MESSAGE) LINE...
    local row=$1 release=$2 want=$3 status=0
    shift 3
    printf '%s\n' 'Build finished' "$@" >"$scratch/$row.log"
    (judge "$release" "$scratch/$row.log" "$scratch/table.md") >"$scratch/$row.out" 2>&1 || status=$?
    if [[ $want == pass ]]; then
      ((status == 0)) || fail "$row: rejected: $(cat "$scratch/$row.out")"
    elif ((status == 0)) || ! grep -qF -- "$want" "$scratch/$row.out"; then
      fail "$row: wanted a failure saying \"$want\", got status $status: $(cat "$scratch/$row.out")"
    fi
    echo "$row: right"
  }
  local start='Running lintian...' end='I: Lintian run was successful.'
  local newer='W: ags source: newer-standards-version 4.7.2 (current is 4.6.2)'
  local mismatch='W: ags changes: distribution-and-changes-mismatch old unstable'
  run as_declared old pass "$start" "$newer" "$mismatch" "$end"
  run nothing_said quiet pass "$start" "$end"
  run undeclared_tag new "gives what no row declares for \`new\`: ags: binary-without-manpage" \
    "$start" 'W: ags changes: distribution-and-changes-mismatch new unstable' \
    'W: ags: binary-without-manpage [usr/bin/ags]' "$end"
  run declared_not_given old "not given by its lintian: ags source: newer-standards-version" \
    "$start" "$mismatch" "$end"
  run lintian_not_run quiet "did not run, or did not finish" "$end"
  run lintian_failed quiet "did not run, or did not finish" "$start" 'E: Lintian run failed (runtime error)'
  run release_not_in_table other "names no release \`other\`" "$start" "$end"
}

if [[ ${1:-} == --self-test ]]; then
  self_test
  exit
fi
release=${1:?usage: lintian_tags.sh RELEASE LOG} log=${2:?usage: lintian_tags.sh RELEASE LOG}
judge "$release" "$log" "$(cd "$(dirname "$0")/.." && pwd)/PACKAGING.md"
