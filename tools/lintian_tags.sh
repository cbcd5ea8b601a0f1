#!/usr/bin/env bash
# Holds what one release's lintian said of the package, in the log of an
# sbuild run with --run-lintian, to data/lintian_tags.txt, the tags that
# each release's lintian gives: each tag given must be declared there for
# that release, and each tag declared for it must have been given, so that
# the list cannot rot.
#
# Usage: lintian_tags.sh RELEASE LOG   RELEASE as Debian names it: bookworm, say
#        lintian_tags.sh --releases    every release that the list names
#        lintian_tags.sh --self-test   the checker against logs made up to bite it
#
# The list's own comment says how a line reads.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh" || exit 1
# shellcheck source=tools/lists.sh
source "$(dirname "$0")/lists.sh" || exit 1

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

# The list's lines, checked, as "releases<tab>tag" lines, a tag "none"
# where lintian says nothing.
entries() {
  local file=$1 lines n releases tag
  lines=$(list_lines "$file" '[a-z]+' releases) || exit 1
  while IFS=$'\t' read -r n releases tag; do
    [[ -n $n ]] || continue
    [[ $tag == none || $tag =~ ^[a-z0-9.+-]+( [a-z]+)?:\ [a-z0-9-]+$ ]] ||
      fail "$file:$n: a tag is \"PACKAGE[ TYPE]: TAG\" or none, not \"$tag\""
    printf '%s\t%s\n' "$releases" "$tag"
  done <<<"$lines"
}

# RELEASE's lintian, in the sbuild log LOG, judged both ways by the list TABLE.
judge() {
  local release=$1 log=$2 table=$3 list want got
  got=$(given "$log") || fail "$log: $release's lintian did not run, or did not finish"
  list=$(entries "$table") || exit 1
  want=$(list_for "$release" <<<"$list") || fail "$table names no release \`$release\`"
  want=$(sort -u <<<"$want")
  # Every tag given is one the run shows.
  both_ways "$release" "$want" "is given by its lintian" "is not given" "its lintian does not give it" \
    < <(sed '/^$/d; s/$/\t1\t/' <<<"$got") || exit 1
  echo "$release: every lintian tag declared, every declared tag given ($(grep -c . <<<"$want" || true) declared)"
}

# Made-up logs and a list, each a situation the checker must judge rightly.
self_test() {
  cat >"$scratch/table.txt" <<'TABLE'
# a comment
old ags source: newer-standards-version

old,new ags changes: distribution-and-changes-mismatch
quiet none
TABLE
  run() { # NAME RELEASE WANT(pass|MESSAGE) LINE...
    local row=$1 release=$2 want=$3
    shift 3
    printf '%s\n' 'Build finished' "$@" >"$scratch/$row.log"
    judged_as "$row" "$want" judge "$release" "$scratch/$row.log" "$scratch/table.txt"
  }
  local start='Running lintian...' end='I: Lintian run was successful.'
  local newer='W: ags source: newer-standards-version 4.7.2 (current is 4.6.2)'
  local mismatch='W: ags changes: distribution-and-changes-mismatch old unstable'
  run as_declared old pass "$start" "$newer" "$mismatch" "$end"
  run nothing_said quiet pass "$start" "$end"
  # A tag given twice, of two files; and apt's warnings before lintian runs.
  run tag_given_twice old pass "$start" "$newer" "$mismatch" "$mismatch [a]" "$end"
  run before_lintian quiet pass 'W: apt: made-up-warning' "$start" "$end"
  run undeclared_tag new "ags: binary-without-manpage is given by its lintian, which no line declares for \`new\`" \
    "$start" 'W: ags changes: distribution-and-changes-mismatch new unstable' \
    'W: ags: binary-without-manpage [usr/bin/ags]' "$end"
  run declared_not_given old "\`ags source: newer-standards-version\` is declared for \`old\`, but its lintian does not give it" \
    "$start" "$mismatch" "$end"
  run lintian_not_run quiet "did not run, or did not finish" "$end"
  run lintian_failed quiet "did not run, or did not finish" "$start" 'E: Lintian run failed (runtime error)'
  run release_not_in_table other "names no release \`other\`" "$start" "$end"
  run release_inside_another ol "names no release \`ol\`" "$start" "$end"
  run tag_inside_another old "ags source: newer-standards-version-too is given by its lintian, which no line declares for \`old\`" \
    "$start" 'W: ags source: newer-standards-version-too 4.7.2' "$mismatch" "$end"
  # Every severity that the build asks lintian for: pedantic, experimental
  # and information tags too.
  local letter
  for letter in E W I P X; do
    run "severity_$letter" quiet "ags: made-up-tag is given by its lintian, which no line declares for \`quiet\`" \
      "$start" "$letter: ags: made-up-tag" "$end"
  done
  # Lists the checker must refuse, each naming its line.
  lists_refused entries <<'LISTS'
old|2: old names nothing (write none if nothing is shown there)
old ags source newer-standards-version|2: a tag is "PACKAGE[ TYPE]: TAG" or none, not "ags source newer-standards-version"
old, ags: tag|2: releases are names joined by commas, not old,
old ags: tag extra|2: a tag is "PACKAGE[ TYPE]: TAG" or none, not "ags: tag extra"
LISTS
}

list=$(cd "$(dirname "$0")/../data" && pwd)/lintian_tags.txt
case ${1:-} in
--self-test) self_test ;;
--releases) entries "$list" | cut -f1 | tr , '\n' | sort -u ;;
*)
  release=${1:?usage: lintian_tags.sh RELEASE LOG} log=${2:?usage: lintian_tags.sh RELEASE LOG}
  judge "$release" "$log" "$list"
  ;;
esac
