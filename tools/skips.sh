#!/usr/bin/env bash
# Judges one run's skips by data/skips.txt, the list of declared skips: each
# test that did not run must be declared there for this kind of build, and
# each skip declared for it must have happened, so that the list cannot rot.
#
# Usage: skips.sh KIND JUNIT    JUNIT: what ctest --output-junit wrote
#        skips.sh --judged      the run of the preset that a judging test
#                               preset, KIND-judge, names: junit/KIND.xml
#        skips.sh --kinds       every kind that the list names, a line each
#        skips.sh --releases    every release that it holds a skip to
#        skips.sh --self-test   the checker against runs made up to bite it
#
# The list's own comment says how a line reads.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh" || exit 1
# shellcheck source=tools/lists.sh
source "$(dirname "$0")/lists.sh" || exit 1

# A line's kinds, joined by commas, with each set of machines written out
# from the table of machines: "cross" is the cross build of each cross
# machine (tools/lib.sh's cross_machines), and "native-cross" the native suite run
# against each of their programs; "[COLUMN=VALUE]" after either keeps the
# machines whose row has exactly that value there. Status 1 for a set that
# holds no machine.
kinds_of() {
  local token set m col val names values cross out=() machines
  local -a tokens
  IFS=, read -ra tokens <<<"$1"
  for token in "${tokens[@]}"; do
    if [[ ! $token =~ ^(cross|native-cross)(\[([a-z]+)=([^]]+)\])?$ ]]; then
      out+=("$token")
      continue
    fi
    set=${BASH_REMATCH[1]} col=${BASH_REMATCH[3]:-debian} val=${BASH_REMATCH[4]}
    names=$(machines debian) && values=$(machines "$col") && cross=$(cross_machines) || return 1
    # The value is compared whole, as text: no part of it is a pattern.
    machines=$(paste <(echo "$names") <(echo "$values") |
      V=$val awk -F'\t' '(ENVIRON["V"] == "" || $2 == ENVIRON["V"]) { print $1 }' | grep -xF "$cross")
    [[ -n $machines ]] || return 1
    for m in $machines; do
      if [[ $set == cross ]]; then out+=("$m"); else out+=("native-$m"); fi
    done
  done
  local IFS=,
  echo "${out[*]}"
}

# The list's lines, checked, as "kinds<tab>glob<tab>release" lines, a glob
# "none" where nothing skips, release empty for every release, each set of
# machines written out.
entries() {
  local file=$1 lines n kinds items sets rel tok
  local -a toks globs
  lines=$(list_lines "$file" '[a-z0-9-]+(\[[a-z]+=[^],]+\])?' kinds) || exit 1
  while IFS=$'\t' read -r n kinds items; do
    [[ -n $n ]] || continue
    read -ra toks <<<"$items"
    rel="" globs=()
    for tok in "${toks[@]}"; do
      case $tok in
      debian=*)
        [[ $tok =~ ^debian=[0-9]+$ ]] || fail "$file:$n: a release is debian=N, not $tok"
        rel=${tok#debian=}
        ;;
      *) globs+=("$tok") ;;
      esac
    done
    ((${#globs[@]})) || fail "$file:$n: $kinds names no test (write none if nothing skips)"
    if [[ " ${globs[*]} " == *" none "* ]] && ((${#globs[@]} > 1)); then
      fail "$file:$n: none beside tests"
    fi
    sets=$kinds
    kinds=$(kinds_of "$sets") || fail "$file:$n: $sets: a set that holds no machine of data/machines.txt"
    for tok in "${globs[@]}"; do printf '%s\t%s\t%s\n' "$kinds" "$tok" "$rel"; done
  done <<<"$lines"
}

# The run of KIND, its JUnit report JUNIT, judged both ways by the list
# TABLE: the globs declared for KIND, on every release or on this one.
judge() {
  local kind=$1 junit=$2 table=$3 release list rows glob rel run declared=""
  [[ -s $junit ]] || fail "no test results in $junit"
  grep -q '<testsuite' "$junit" || fail "$junit holds no JUnit test suite"
  # shellcheck source=/dev/null # the release's own file
  release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_ID:-}")
  release=${AGS_DEBIAN_RELEASE:-${release%%.*}}
  list=$(entries "$table") || exit 1
  rows=$(list_for "$kind" <<<"$list") || fail "$table names no kind \`$kind\`"
  while IFS=$'\t' read -r glob rel; do
    if [[ -n $glob && (-z $rel || $rel == "$release") ]]; then declared+=$glob$'\n'; fi
  done <<<"$rows"
  # Each test, shown where it did not run.
  run=$(junit_results "$junit" | awk -F '\t' '{ print $1 "\t" ($2 == "skipped") "\t" $3 }') || exit 1
  # A report of no test judges nothing: a run that found none, or lost them.
  [[ -n $run ]] || fail "$junit holds no test"
  both_ways "$kind" "${declared%$'\n'}" "did not run" "ran" "names no test of the run" <<<"$run" || exit 1
  echo "$kind: every skip declared, every declared skip seen ($(grep -c . <<<"$declared" || true) declared)"
}

# The run of the preset that the judging test preset names, KIND-judge:
# junit/KIND.xml of the source tree, judged by TABLE.
judged() {
  local kind
  kind=$(judged_kind) || exit 1
  judge "$kind" "$AGS_SOURCE_DIR/junit/$kind.xml" "$1"
}

# Made-up runs and lists, each a situation the checker must judge rightly.
self_test() {
  local dir=$scratch
  cat >"$dir/table.txt" <<'TABLE'
# a comment
plain,other none

made Heap.*
made Fault.one debian=12
cross[protection=-],native-cross Cfp.*
native-cross Heap.*
third Run.*/!(plain)
multi Heap.* Fault.*
crossx Z.*
xcross Z.*
TABLE
  # Made-up machines for the sets: amd64, the native one, is in none; bb32's
  # protection holds a "-" that a loose match would take for none.
  mkdir "$dir/tables"
  printf '%s\n' 'debian protection' 'amd64 -x' 'aa64 -' 'bb32 -mbb' 'cc64 -' >"$dir/tables/machines.txt"
  tables=$dir/tables
  testcase() { # NAME STATUS OUTPUT
    printf '<testcase name="%s" classname="%s" time="0" status="%s">\n' "$1" "$1" "$2"
    # As ctest writes them: a failure's element, or a skip's, but none for
    # a disabled test.
    case $2 in
    fail) echo '<failure message="Failed"/>' ;;
    notrun) echo '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>' ;;
    esac
    printf '<system-out>%s\n</system-out>\n</testcase>\n' "$3"
  }
  run() { # NAME KIND RELEASE WANT(pass|MESSAGE), then the cases as NAME STATUS OUTPUT
    local row=$1 kind=$2 rel=$3 want=$4
    shift 4
    {
      echo '<testsuite name="x">'
      while (($#)); do
        testcase "$1" "$2" "$3"
        shift 3
      done
      echo '</testsuite>'
    } >"$dir/$row.xml"
    AGS_DEBIAN_RELEASE=$rel judged_as "$row" "$want" judge "$kind" "$dir/$row.xml" "$dir/table.txt"
  }
  local skipped=$'x.cpp:1: Skipped\nno valgrind here'
  run nothing_skips plain 12 pass Docs.a run ok Heap.b run ok
  run undeclared_skip plain 12 "Heap.b did not run, which no line declares for \`plain\`: no valgrind here" \
    Docs.a run ok Heap.b notrun "$skipped"
  run declared_skips made 12 pass Heap.b notrun "$skipped" Fault.one notrun "exit 77"
  run declared_skip_ran made 12 "\`Fault.one\` is declared for \`made\`, but Fault.one ran" \
    Heap.b notrun "$skipped" Fault.one run ok
  run glob_partly_skipped made 13 "\`Heap.*\` is declared for \`made\`, but Heap.c ran" \
    Heap.b notrun "$skipped" Heap.c run ok
  run glob_names_nothing made 13 "\`Heap.*\` is declared for \`made\`, but names no test" \
    Fault.one run ok
  run other_release made 13 pass Heap.b notrun "$skipped" Fault.one run ok
  run other_release_skips made 13 "Fault.one did not run, which no line declares for \`made\`: exit 77" \
    Heap.b notrun "$skipped" Fault.one notrun "exit 77"
  run ctest_not_run plain 12 "Pkg.c did not run, which no line declares for \`plain\`: Unable to find" \
    Pkg.c notrun "Unable to find required file: /x"
  run disabled_test plain 12 "Off.d did not run, which no line declares for \`plain\`: Disabled" \
    Off.d disabled Disabled
  run all_but third 12 pass Run.a/plain run ok Run.a/fault notrun "$skipped"
  run all_but_skipped third 12 "Run.a/plain did not run, which no line declares for \`third\`" \
    Run.a/plain notrun "$skipped" Run.a/fault notrun "$skipped"
  run kind_not_in_table unknown 12 "names no kind \`unknown\`" Docs.a run ok
  run second_kind_of_a_row other 12 pass Docs.a run ok
  # Names, releases and tests are compared whole.
  run kind_inside_another plai 12 "names no kind \`plai\`" Docs.a run ok
  run release_inside_another made 1 "Fault.one did not run, which no line declares for \`made\`" \
    Heap.b notrun "$skipped" Fault.one notrun "exit 77"
  run test_inside_another made 13 "Fault.one.two did not run, which no line declares for \`made\`" \
    Heap.b notrun "$skipped" Fault.one.two notrun "exit 77"
  run no_test plain 12 "holds no test"
  # A judging preset's run: its own preset's report, by a name with a hyphen.
  mkdir "$dir/junit"
  cp "$dir/declared_skips.xml" "$dir/junit/made.xml"
  cp "$dir/nothing_skips.xml" "$dir/junit/plain.xml"
  AGS_DEBIAN_RELEASE=12 AGS_SOURCE_DIR=$dir AGS_JUDGE_PRESET=made-judge judged_as judged_preset pass judged "$dir/table.txt"
  AGS_DEBIAN_RELEASE=12 AGS_SOURCE_DIR=$dir AGS_JUDGE_PRESET=plain-judge judged_as judged_other pass judged "$dir/table.txt"
  AGS_SOURCE_DIR=$dir AGS_JUDGE_PRESET=a-b-judge judged_as judged_hyphen "junit/a-b.xml" judged "$dir/table.txt"
  AGS_SOURCE_DIR=$dir AGS_JUDGE_PRESET=made judged_as judged_no_preset "AGS_JUDGE_PRESET is \"made\"" judged "$dir/table.txt"
  run every_glob_of_a_line multi 12 pass Heap.b notrun "$skipped" Fault.c notrun "$skipped"
  run failed_is_not_skipped made 12 "\`Heap.*\` is declared for \`made\`, but Heap.b ran" \
    Heap.b fail "FAIL: x" Fault.one notrun "exit 77"
  run a_set_inside_a_name crossx 12 pass Z.a notrun "$skipped"
  run a_name_ending_in_a_set xcross 12 pass Z.a notrun "$skipped"
  # The sets of machines, as the made-up table gives them.
  run set_with_value aa64 12 pass Cfp.a notrun "$skipped" Run.b run ok
  run set_value_whole bb32 12 "names no kind \`bb32\`" Cfp.a notrun "$skipped"
  run set_native native-bb32 12 pass Cfp.a notrun "$skipped" Heap.b notrun "$skipped"
  run set_native_ran native-cc64 12 "\`Heap.*\` is declared for \`native-cc64\`, but Heap.b ran" \
    Cfp.a notrun "$skipped" Heap.b run ok
  run set_not_native amd64 12 "names no kind \`amd64\`" Cfp.a run ok
  run set_not_a_kind cross 12 "names no kind \`cross\`" Cfp.a run ok
  # A run that wrote nothing, or something other than JUnit.
  : >"$dir/empty.xml"
  echo 'Total Test time (real) = 0.01 sec' >"$dir/text.xml"
  for want in "empty.xml:no test results in" "text.xml:holds no JUnit test suite"; do
    if (judge plain "$dir/${want%%:*}" "$dir/table.txt") 2>"$dir/said"; then fail "${want%%:*}: accepted"; fi
    grep -qF -- "${want#*:}" "$dir/said" || fail "${want%%:*}: wanted \"${want#*:}\", got: $(cat "$dir/said")"
    echo "${want%%:*}: right"
  done
  # Lists the checker must refuse, each naming its line.
  lists_refused entries <<'LISTS'
plain|2: plain names nothing (write none if nothing is shown there)
made debian=12|2: made names no test (write none if nothing skips)
made Heap.* debian=twelve|2: a release is debian=N, not debian=twelve
made Heap.* debian=|2: a release is debian=N, not debian=
made Heap.* debian=12x|2: a release is debian=N, not debian=12x
plain none Heap.*|2: none beside tests
plain none\nmade, Heap.*|3: kinds are names joined by commas, not made,
cross[protection=-x] Cfp.*|2: cross[protection=-x]: a set that holds no machine
cross[nosuch=-] Cfp.*|2: cross[nosuch=-]: a set that holds no machine
cross[protection=.*] Cfp.*|2: cross[protection=.*]: a set that holds no machine
LISTS
}

list=$(cd "$(dirname "$0")/../data" && pwd)/skips.txt
case ${1:-} in
--self-test) self_test ;;
--judged) judged "$list" ;;
--kinds) entries "$list" | cut -f1 | tr , '\n' | sort -u ;;
--releases) entries "$list" | cut -f3 | sed '/^$/d' | sort -u ;;
*)
  kind=${1:?usage: skips.sh KIND JUNIT} junit=${2:?usage: skips.sh KIND JUNIT}
  judge "$kind" "$junit" "$list"
  ;;
esac
