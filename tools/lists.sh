# shellcheck shell=bash
# The one engine of the declared lists, data/skips.txt and
# data/lintian_tags.txt: what a run may show for each kind of run or each
# release, and why. tools/skips.sh and tools/lintian_tags.sh are thin uses
# of it, each with its own items and its own reader of a run; sourced after
# tools/lib.sh. Lint.lists_engine holds it to its own cases.
#
# A list is lines of "KEYS ITEMS": KEYS, names joined by commas; ITEMS, what
# the run may show there, or "none". A line that starts with # is a comment
# (the one above a line says why), and an empty one is skipped.

# The list's lines, "N<TAB>KEYS<TAB>ITEMS", N the line's number, each key a
# match of the extended regex NAME; NOUN names the keys in a refusal.
list_lines() {
  local file=$1 name=$2 noun=$3 n=0 keys items
  [[ -s $file ]] || fail "no list at $file"
  while read -r keys items; do
    n=$((n + 1))
    [[ -z $keys || $keys == \#* ]] && continue
    [[ $keys =~ ^$name(,$name)*$ ]] || fail "$file:$n: $noun are names joined by commas, not $keys"
    [[ -n $items ]] || fail "$file:$n: $keys names nothing (write none if nothing is shown there)"
    printf '%s\t%s\t%s\n' "$n" "$keys" "$items"
  done <"$file"
}

# Of stdin's "KEYS<TAB>ITEM[<TAB>...]" lines, the rest of each line whose
# KEYS holds KEY, whole, "none" left out; status 1 if no line holds it.
list_for() {
  local key=$1 keys rest named=1
  while IFS=$'\t' read -r keys rest; do
    [[ ,$keys, == *",$key,"* ]] || continue
    named=0
    [[ ${rest%%$'\t'*} == none ]] || printf '%s\n' "$rest"
  done
  return "$named"
}

# The run judged both ways against what is declared for KEY: stdin holds
# the run's items, "NAME<TAB>1|0<TAB>WHY", 1 for one that the run shows (a
# skip, a tag); DECLARED, bash globs a line each. Each shown item must match
# a declared glob, each item that a glob matches must be shown, and each
# glob must match some item. SHOWN and UNSHOWN say what an item did
# ("did not run", "ran"), NOTHING what a glob that matches none did not find.
# Each fault is a FAIL line on stderr, and then status 1.
both_ways() {
  local key=$1 declared=$2 shown=$3 unshown=$4 nothing=$5 name seen why i found
  local -a globs=() matched=() problems=()
  [[ -z $declared ]] || mapfile -t globs <<<"$declared"
  for i in "${!globs[@]}"; do matched+=(0); done
  while IFS=$'\t' read -r name seen why; do
    [[ -n $name ]] || continue
    found=0
    for i in "${!globs[@]}"; do
      # shellcheck disable=SC2053 # the list's entry is a glob; [[ ]] takes !(…)
      if [[ $name == ${globs[$i]} ]]; then
        found=1 matched[i]=1
        ((seen)) || problems+=("\`${globs[$i]}\` is declared for \`$key\`, but $name $unshown")
      fi
    done
    if ((seen && !found)); then
      problems+=("$name $shown, which no line declares for \`$key\`${why:+: $why}")
    fi
  done
  for i in "${!globs[@]}"; do
    ((matched[i])) || problems+=("\`${globs[$i]}\` is declared for \`$key\`, but $nothing")
  done
  ((${#problems[@]} == 0)) && return 0
  printf 'FAIL: %s\n' "${problems[@]}" >&2
  return 1
}

# A list reader's self-test: FN, given each made-up list of stdin's
# "LIST|MESSAGE" lines (LIST after a comment line, \n a line break), must
# refuse it with "bad.txt:MESSAGE"; and it must refuse a missing list.
# shellcheck disable=SC2154 # scratch is tools/lib.sh's
lists_refused() {
  local fn=$1 list want
  while IFS='|' read -r list want; do
    printf '# x\n%b\n' "$list" >"$scratch/bad.txt"
    if ("$fn" "$scratch/bad.txt") >"$scratch/bad.log" 2>&1; then fail "list \"$list\": accepted"; fi
    grep -qF -- "bad.txt:$want" "$scratch/bad.log" || fail "list \"$list\": wanted \"$want\", got: $(cat "$scratch/bad.log")"
    echo "list \"$list\": refused"
  done
  if ("$fn" "$scratch/missing.txt") 2>/dev/null; then fail "a missing list: accepted"; fi
  echo "a missing list: refused"
}
