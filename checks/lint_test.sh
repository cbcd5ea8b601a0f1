#!/usr/bin/env bash
# Lint of what git tracks. Usage: lint_test.sh ROW, one of the rows below.
#
# AGS_SOURCE_DIR is the source tree, a git checkout; AGS_GIT, AGS_CMAKE
# and AGS_SHELLCHECK the tools.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh" || exit 1

row=${1:?usage: lint_test.sh ROW}

row_shellcheck() {
  # Every shell script, found by its name or its first line, so that a new
  # one is linted without being listed anywhere.
  "$AGS_GIT" -C "$AGS_SOURCE_DIR" ls-files -z >"$scratch/files" ||
    fail "git lists no files in $AGS_SOURCE_DIR"
  scripts=()
  while IFS= read -r -d '' file; do
    first=
    IFS= read -r first <"$AGS_SOURCE_DIR/$file" || true
    if [[ $file == *.sh || $first =~ ^'#!'.*(/|env\ )(ba|da)?sh(\ |$) ]]; then
      scripts+=("$file")
    fi
  done <"$scratch/files"
  ((${#scripts[@]})) || fail "no shell script found in $AGS_SOURCE_DIR"
  printf 'linted: %s\n' "${scripts[@]}"
  cd "$AGS_SOURCE_DIR"
  "$AGS_SHELLCHECK" --external-sources -- "${scripts[@]}"
}
row_rows_listed() {
  # A script's rows are listed for CTest whole, and a row written below the
  # line that runs them fails the listing, naming the script and the row.
  cat >"$scratch/rows.sh" <<SCRIPT
  source "$AGS_SOURCE_DIR/tools/lib.sh"
  row_first() { :; }
  row_second() { :; }
  run_row "\$1"
SCRIPT
  [[ $(bash "$scratch/rows.sh" --rows) == $'first\nsecond' ]] || fail "tools/lib.sh's run_row --rows lists the wrong rows"
  echo 'row_late() { :; }' >>"$scratch/rows.sh" # as a row is written: at the line's start
  if bash "$scratch/rows.sh" --rows >"$scratch/rows.log" 2>&1; then
    fail "tools/lib.sh's run_row --rows lists a script with a row below its dispatch line: $(cat "$scratch/rows.log")"
  fi
  grep -qF "$scratch/rows.sh defines row_late below the line that runs its rows" "$scratch/rows.log" ||
    fail "tools/lib.sh's run_row --rows, on a row below the dispatch line, says: $(cat "$scratch/rows.log")"
  echo "a row below the dispatch line: refused, named"
  # And tools/lib.sh's runner of the checkers' own cases: a failure is no
  # pass, and a failure for another reason is not the one wanted.
  if (judged_as m pass false) >/dev/null 2>&1; then fail "judged_as took a failure for a pass"; fi
  if (judged_as m "some words" false) >/dev/null 2>&1; then fail "judged_as took any failure for the one wanted"; fi
  judged_as m "some words" sh -c 'echo some words; false' >/dev/null
  echo "a case's verdict: judged"
}
row_lists_engine() {
  # tools/lists.sh, the engine of the declared lists, on made-up lists and
  # runs: its reader's lines and refusals, a key's items, and both ways of
  # its judge, each name and glob taken whole.
  # shellcheck source=tools/lists.sh
  source "$AGS_SOURCE_DIR/tools/lists.sh"
  printf '%s\n' '# why' 'a,b x y' '' 'c none' >"$scratch/list.txt"
  got=$(list_lines "$scratch/list.txt" '[a-z]+' keys)
  [[ $got == $'2\ta,b\tx y\n4\tc\tnone' ]] || fail "tools/lists.sh's list_lines reads: $got"
  # shellcheck disable=SC2317 # called by lists_refused
  lines() { list_lines "$1" '[a-z]+' keys; }
  lists_refused lines <<'LISTS'
a,,b x|2: keys are names joined by commas, not a,,b
a, x|2: keys are names joined by commas, not a,
A x|2: keys are names joined by commas, not A
a|2: a names nothing
LISTS
  : >"$scratch/empty.txt"
  judged_as "an empty list" "no list at $scratch/empty.txt" lines "$scratch/empty.txt"
  entries=$'ab\tx\nb,a\ty\nc\tnone\nc\tnonesuch\ne\tnone\t12'
  [[ $(list_for a <<<"$entries") == y ]] || fail "list_for a, whole: $(list_for a <<<"$entries")"
  [[ $(list_for c <<<"$entries") == nonesuch ]] || fail "list_for c, none left out: $(list_for c <<<"$entries")"
  [[ -z $(list_for e <<<"$entries") ]] || fail "list_for e, none with a release left out: $(list_for e <<<"$entries")"
  if list_for d <<<"$entries" >/dev/null; then fail "list_for found d, which no line names"; fi
  # both_ways KEY DECLARED RUN WANT: RUN's "NAME SHOWN" pairs, WANT pass or
  # a word of the failure.
  n=0
  while IFS='|' read -r declared run want; do
    printf '%b\n' "$run" | tr ' ' '\t' >"$scratch/run"
    n=$((n + 1))
    echo "case $n: declared \"$declared\", run \"$run\""
    judged_as "both_ways_$n" "$want" both_ways k "$(printf '%b' "$declared")" \
      "is shown" "is not shown" "matches nothing" <"$scratch/run"
  done <<'CASES'
Heap.*|Heap.a 1\nDocs.b 0|pass
|Docs.b 0|pass
Heap.*|Heap.a 1\nDocs.b 1|Docs.b is shown, which no line declares for `k`
Heap.*|Heap.a 1\nHeap.b 0|`Heap.*` is declared for `k`, but Heap.b is not shown
Heap.*\nRun.*|Heap.a 1|`Run.*` is declared for `k`, but matches nothing
Heap|Heap.a 1|Heap.a is shown, which no line declares for `k`
Run.*/!(plain)|Run.a/plain 0\nRun.a/fault 1|pass
Run.*/!(plain)|Run.a/plain 1\nRun.a/fault 1|Run.a/plain is shown, which no line declares
CASES
}
row_table_read() {
  # tools/lib.sh's reader of the tables, on a made-up one: a column of the
  # rows whose key matches, in the table's order; an unknown column and a
  # second row of one name refused.
  mkdir "$scratch/data"
  printf '%s\n' '# why' '' 'name size tools' 'aa64 8 bookworm' '' 'bb32 4 sid' 'aa6 2 bookworm' >"$scratch/data/t.txt"
  tables=$scratch/data
  [[ $(table t.txt size tools '^bookworm$' | paste -sd ' ') == "8 2" ]] || fail "table t.txt size tools: $(table t.txt size tools '^bookworm$')"
  [[ $(table t.txt tools) == $'bookworm\nsid\nbookworm' ]] || fail "table t.txt tools: $(table t.txt tools)"
  judged_as "an unknown column" 'no column colour' table t.txt colour
  echo 'aa64 9 trixie' >>"$scratch/data/t.txt"
  judged_as "a second row of one name" 't.txt:8: a second row for aa64' table t.txt size
  echo "the made-up table: read, its faults refused"
  # What CI installs for a release, from a made-up table of machines.
  printf '%s\n' 'debian triplet packages tools' 'amd64 x86 bookworm bookworm' 'aa64 a64 cross,trixie-cross bookworm' \
    'bb32 b32 trixie-cross bookworm' 'cc64 c64 - sid' 'dd64 d64 - sidx' 'aa6 a6 - bookworm' >"$scratch/data/machines.txt"
  want='g++-a64 g++-b32 g++-a6 crossbuild-essential-aa64 libc6-dev:aa64 libstdc++6:aa64'
  got=$(machine_packages bookworm | paste -sd ' ')
  [[ $got == "$want" ]] || fail "tools/lib.sh's machine_packages bookworm gives: $got"
  got=$(machine_packages sid | paste -sd ' ')
  [[ $got == "g++-c64 ${want#* * * }" ]] || fail "tools/lib.sh's machine_packages sid gives: $got"
  echo "the made-up table's packages: as its rows ask"
}
row_junit_read() {
  # tools/lib.sh's one reader of JUnit reports, fed ctest's and GoogleTest's,
  # must give each test's full name and how it ended, and a skip's reason.
  cat >"$scratch/ctest.xml" <<'XML'
<testsuite name="x" tests="4">
	<testcase name="Docs.README" classname="Docs.README" time="0.1" status="run">
		<system-out>README: passed
</system-out>
	</testcase>
	<testcase name="Docs.man_page" classname="Docs.man_page" time="0.1" status="fail">
		<failure message="Failed"/>
		<system-out>FAIL: ags.1.in shows another report
</system-out>
	</testcase>
	<testcase name="Runs/Heap.Counted/report" classname="Runs/Heap.Counted/report" time="0" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>x.cpp:9: Skipped
needs valgrind (Debian: valgrind)
</system-out>
	</testcase>
	<testcase name="Pkg.one" classname="Pkg.one" time="0" status="notrun">
		<skipped message="Unable to find required file: /x &amp; /y"/>
		<system-out></system-out>
	</testcase>
	<testcase name="Quiet.e" classname="Quiet.e" time="0" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Skipped tests: 0
x.cpp:1: Skipped
</system-out>
	</testcase>
	<testcase name="Off.d" classname="Off.d" time="0" status="disabled">
		<system-out>Disabled</system-out>
	</testcase>
	<testcase name="Hardening.PrintfFortified" classname="Hardening.PrintfFortified" time="0" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Running main() from gtest_main.cc
Skipped tests: 0
[ RUN      ] Hardening.PrintfFortified
h.cpp:3: Skipped
Clang cannot fortify printf &amp;lt;here&amp;gt;
</system-out>
	</testcase>
</testsuite>
XML
  cat >"$scratch/gtest.xml" <<'XML'
<testsuites tests="3" name="AllTests">
  <testsuite name="Hardening" tests="3">
    <testcase name="StackNotExecutable" file="h.cpp" line="1" status="run" result="completed" time="0" classname="Hardening" />
    <testcase name="PrintfFortified" file="h.cpp" line="2" status="run" result="completed" time="0" classname="Hardening">
      <failure message="h.cpp:3&#x0A;plain printf is imported" type=""><![CDATA[h.cpp:3
plain printf is imported]]></failure>
    </testcase>
    <testcase name="both" file="r.cpp" line="6" status="run" result="completed" time="0" classname="Hardening">
      <failure message="r.cpp:7" type=""><![CDATA[r.cpp:7]]></failure>
      <skipped message="r.cpp:8"><![CDATA[r.cpp:8]]></skipped>
    </testcase>
    <testcase name="write/0" file="r.cpp" line="4" status="run" result="skipped" time="0" classname="Seen/Filters">
      <skipped message="r.cpp:5&#x0A;no seccomp here"><![CDATA[r.cpp:5
no seccomp here]]></skipped>
    </testcase>
  </testsuite>
</testsuites>
XML
  # Each line NAME|END|WHY of what the reader must give.
  rows() { tr '|' '\t'; }
  want=$(rows <<'WANT'
Docs.README|passed|
Docs.man_page|failed|
Runs/Heap.Counted/report|skipped|needs valgrind (Debian: valgrind)
Pkg.one|skipped|Unable to find required file: /x & /y
Quiet.e|skipped|Skipped tests: 0
Off.d|skipped|Disabled
Hardening.PrintfFortified|skipped|Clang cannot fortify printf &lt;here&gt;
WANT
)
  got=$(junit_results "$scratch/ctest.xml")
  [[ $got == "$want" ]] || fail "tools/lib.sh's junit_results reads ctest's report as: $got"
  want=$(rows <<'WANT'
Hardening.StackNotExecutable|passed|
Hardening.PrintfFortified|failed|
Hardening.both|failed|
Seen/Filters.write/0|skipped|r.cpp:5 no seccomp here
WANT
)
  got=$(junit_results "$scratch/gtest.xml")
  [[ $got == "$want" ]] || fail "tools/lib.sh's junit_results reads GoogleTest's report as: $got"
  if (junit_results "$scratch/missing.xml") 2>/dev/null; then fail "junit_results read a missing report"; fi
  echo "ctest's and GoogleTest's reports: read"
}
row_tables() {
  # What the data makes is made: PACKAGING.md's machines table and each
  # machine's presets (a stale one names the command that mends it).
  bash "$AGS_SOURCE_DIR/tools/tables.sh" --check
  # And no hand-written preset builds for a machine beside them; first a
  # made-up one, which must be refused.
  hand() {
    local found
    found=$(presets_listing "$1" |
      awk -F '\t' '$2 == "configure" && $4 == "cross" && $1 !~ /\/cmake\/machines\.json$/ { print $1 ": " $3 }')
    [[ -z $found ]] || fail "cross presets that data/machines.txt does not make: $found"
  }
  echo '{"configurePresets": [{"name": "x", "inherits": "cross"}]}' >"$scratch/hand.json"
  judged_as "a hand-written cross preset" "does not make: $scratch/hand.json: x" hand "$scratch/hand.json"
  hand "$AGS_SOURCE_DIR/CMakePresets.json"
}
# The presets of TOP and of every file it includes, as CMake reads them, a
# line each: FILE, KIND (configure, test or workflow), NAME, then INHERITS
# for a configure or test preset, or a workflow's steps as TYPE:NAME words,
# tab-separated. The one reader of the presets for the rows below.
presets_listing() {
  cat >"$scratch/presets.cmake" <<'CMAKE'
set(files ${top})
set(i 0)
list(LENGTH files n)
while(i LESS n)
  list(GET files ${i} file)
  file(READ ${file} json)
  string(JSON count ERROR_VARIABLE none LENGTH "${json}" include)
  if(count)
    math(EXPR last "${count} - 1")
    get_filename_component(dir ${file} DIRECTORY)
    foreach(j RANGE ${last})
      string(JSON included GET "${json}" include ${j})
      list(APPEND files ${dir}/${included})
    endforeach()
    list(REMOVE_DUPLICATES files)
  endif()
  math(EXPR i "${i} + 1")
  list(LENGTH files n)
endwhile()
foreach(file ${files})
  file(READ ${file} json)
  foreach(kind configure test workflow)
    string(JSON count ERROR_VARIABLE none LENGTH "${json}" ${kind}Presets)
    if(NOT count)
      continue()
    endif()
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON name GET "${json}" ${kind}Presets ${i} name)
      if(kind STREQUAL "workflow")
        string(JSON steps LENGTH "${json}" workflowPresets ${i} steps)
        math(EXPR end "${steps} - 1")
        set(rest "")
        foreach(j RANGE ${end})
          string(JSON type GET "${json}" workflowPresets ${i} steps ${j} type)
          string(JSON step GET "${json}" workflowPresets ${i} steps ${j} name)
          string(APPEND rest " ${type}:${step}")
        endforeach()
        string(STRIP "${rest}" rest)
      else()
        string(JSON rest ERROR_VARIABLE none GET "${json}" ${kind}Presets ${i} inherits)
        if(none)
          set(rest "")
        endif()
      endif()
      message("${file}\t${kind}\t${name}\t${rest}")
    endforeach()
  endforeach()
endforeach()
CMAKE
  "$AGS_CMAKE" -Dtop="$1" -P "$scratch/presets.cmake" 2>&1 || fail "cannot read the presets of $1"
}
row_workflows_judged() {
  # Every workflow that runs a test preset NAME judges that run next, with
  # NAME-judge, which inherits the judge preset; so no documented workflow
  # lets an undeclared skip, or a cross program's native suite, go unjudged.
  judged() {
    local listing file kind name rest want step problems=()
    listing=$(presets_listing "$1") || exit 1
    while IFS=$'\t' read -r file kind name rest; do
      if [[ $kind == test && $name == *-judge && $rest != judge ]]; then
        problems+=("$file: test preset $name does not inherit judge")
      fi
      [[ $kind == workflow ]] || continue
      want=""
      for step in $rest; do
        if [[ -n $want && $step != "test:$want-judge" ]]; then
          problems+=("$file: workflow $name runs $want without $want-judge after it")
        fi
        want=""
        if [[ $step == test:* && $step != *-judge ]]; then want=${step#test:}; fi
      done
      [[ -z $want ]] || problems+=("$file: workflow $name runs $want without $want-judge after it")
    done <<<"$listing"
    ((${#problems[@]} == 0)) || fail "workflows whose runs go unjudged: ${problems[*]}"
  }
  # First made-up presets it must refuse, each for its reason.
  while IFS='|' read -r json want; do
    echo "$json" >"$scratch/made-up.json"
    judged_as "presets $json" "$want" judged "$scratch/made-up.json"
  done <<'JSON'
{"workflowPresets": [{"name": "w", "steps": [{"type": "configure", "name": "w"}, {"type": "test", "name": "w"}]}]}|workflow w runs w without w-judge
{"workflowPresets": [{"name": "w", "steps": [{"type": "test", "name": "w"}, {"type": "test", "name": "v-judge"}]}]}|workflow w runs w without w-judge
{"workflowPresets": [{"name": "w", "steps": [{"type": "test", "name": "w"}, {"type": "build", "name": "w-judge"}]}]}|workflow w runs w without w-judge
{"testPresets": [{"name": "w-judge", "inherits": "base"}]}|test preset w-judge does not inherit judge
{"testPresets": [{"name": "w-judge", "inherits": "prejudge"}]}|test preset w-judge does not inherit judge
JSON
  # A workflow in a file that another includes is read too.
  echo '{"include": ["made-up.json"]}' >"$scratch/top.json"
  judged_as "an included file's unjudged workflow" "made-up.json: test preset w-judge does not inherit judge" \
    judged "$scratch/top.json"
  judged "$AGS_SOURCE_DIR/CMakePresets.json"
  echo "every workflow judges each of its test runs"
}
row_hardening_controls() {
  # Every protection that the hardening tests check has a negative control
  # that drops it, so a new check arrives with the fault that it must catch,
  # and its line in HACKING.md's table of the hardening checks, by its name.
  # guarded TESTS CONTROLS DOC: each test's name, whole, among the tests of
  # a control(...) call of CONTROLS, and in backquotes in DOC.
  guarded() {
    local controls t
    # Each control(...) call, joined onto one line, less its quoted and
    # bracketed arguments (the fault and the reason), leaving the tests.
    controls=$(awk '/^ *control\(/ { on = 1; call = "" } on { call = call " " $0 }
      on && /\)$/ { print call; on = 0 }' "$2" |
      sed -E 's/"([^"\\]|\\.)*"//g; s/\[(=*)\[.*\]\1\]//g')
    for t in $1; do
      grep -qE " ${t//./\\.}( |\)|$)" <<<"$controls" || fail "${2#"$AGS_SOURCE_DIR"/} has no control that turns $t red"
      grep -qF "\`$t\`" "$3" || fail "${3#"$AGS_SOURCE_DIR"/}'s table of the hardening checks does not name $t"
    done
  }
  # First made-up lists it must refuse: a test named only inside another
  # test's name, or only in a control's fault or reason, or in the document
  # only inside another name.
  cat >"$scratch/doc.md" <<'DOC'
| `Hardening.Pie` | `Hardening.Relro` |
DOC
  # A call over two lines, as checks/CMakeLists.txt writes them, passes.
  printf '%s\n' 'control(a native f [[s/x/y/]] "r"' '  Hardening.Pie Hardening.Relro)' >"$scratch/controls.cmake"
  (guarded "Hardening.Pie Hardening.Relro" "$scratch/controls.cmake" "$scratch/doc.md") ||
    fail "controls over two lines were refused"
  while IFS='|' read -r calls want; do
    printf '%b\n' "$calls" >"$scratch/controls.cmake"
    judged_as "controls $calls" "$want" guarded "Hardening.Pie Hardening.Relro" "$scratch/controls.cmake" "$scratch/doc.md"
  done <<'CALLS'
control(a native f [[s/x/y/]] "r" Hardening.Pie)\ncontrol(b native f [[s/x/y/]] "r" Hardening.RelroNow)|no control that turns Hardening.Relro red
control(a native f [[s/x/y/]] "r" Hardening.Pie)\ncontrol(b native f [[s/x/y/]] "r Hardening.Relro r" Other)|no control that turns Hardening.Relro red
control(a native f [[s/ Hardening.Relro /y/]] "r" Hardening.Pie)|no control that turns Hardening.Relro red
CALLS
  printf 'control(a native f [[s/x/y/]] "r" Hardening.Pie Hardening.Relro)\n' >"$scratch/controls.cmake"
  cat >"$scratch/doc.md" <<'DOC'
| `Hardening.Pie` | `Hardening.RelroNow` |
DOC
  judged_as "a document naming Hardening.Relro only inside another name" \
    "doc.md's table of the hardening checks does not name Hardening.Relro" \
    guarded "Hardening.Pie Hardening.Relro" "$scratch/controls.cmake" "$scratch/doc.md"
  tests=$("$AGS_CTEST" --test-dir "$AGS_BINARY_DIR" -N -L hardening | sed -n 's/^ *Test *#[0-9]*: //p')
  [[ -n $tests ]] || fail "ctest lists no hardening tests in $AGS_BINARY_DIR"
  guarded "$tests" "$AGS_SOURCE_DIR/checks/CMakeLists.txt" "$AGS_SOURCE_DIR/HACKING.md"
  echo "each hardening test: a control, and its line in HACKING.md"
}
row_controls_apply() {
  # Every negative control's fault still changes the file it faults, and
  # its copy is one that control.sh can make, so that a reworded line or a
  # dropped machine shows here rather than only in the controls' own run.
  cat >"$scratch/controls.cmake" <<'CMAKE'
file(READ ${json} json)
string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  string(JSON step ERROR_VARIABLE none GET "${json}" tests ${i} command 2)
  if(step STREQUAL "run")
    string(JSON copy GET "${json}" tests ${i} command 3)
    string(JSON file GET "${json}" tests ${i} command 4)
    file(WRITE ${out}/${name}.copy "${copy}")
    string(JSON expr GET "${json}" tests ${i} command 5)
    file(WRITE ${out}/${name}.file "${file}")
    file(WRITE ${out}/${name}.sed "${expr}")
  endif()
endforeach()
CMAKE
  # The controls of a ctest listing (JSON) that still change their files.
  applied() {
    local json=$1 out control file copy n=0
    out=$(mktemp -d "$scratch/controls.XXXX")
    "$AGS_CMAKE" -Djson="$json" -Dout="$out" -P "$scratch/controls.cmake" >"$out.log" 2>&1 ||
      fail "cannot read ctest's list of the controls: $(cat "$out.log")"
    for control in "$out"/*.file; do
      [[ -e $control ]] || fail "ctest lists no control that runs a fault"
      file=$(cat "$control") control=${control%.file}
      copy=$(cat "$control.copy")
      [[ $copy == native || $copy == windows || -n $(machines debian debian "^${copy%-suite}\$") ]] ||
        fail "${control##*/}'s copy, $copy, is neither native, windows nor a machine of data/machines.txt (checks/CMakeLists.txt)"
      sed "$(cat "$control.sed")" "$AGS_SOURCE_DIR/$file" >"$out/faulted" ||
        fail "${control##*/}: sed cannot apply its fault to $file"
      cmp -s "$out/faulted" "$AGS_SOURCE_DIR/$file" &&
        fail "${control##*/}'s fault no longer changes $file (checks/CMakeLists.txt)"
      n=$((n + 1))
    done
    echo "each of the $n controls changes its file"
  }
  # First listings it must refuse, each after a control that passes: one
  # whose fault finds nothing, and one whose copy is of no machine.
  good='{"name": "Control.good", "command": ["bash", "control.sh", "run", "native", "README.md", "s/ags/x/", "r", "Docs.README"]}'
  while IFS='|' read -r bad want; do
    printf '{"tests": [%s, %s]}\n' "$good" "$bad" >"$scratch/made_up.json"
    judged_as "a listing with $bad" "$want" applied "$scratch/made_up.json"
  done <<'LISTINGS'
{"name": "Control.made_up", "command": ["bash", "control.sh", "run", "native", "README.md", "s/no such text//", "r", "Docs.README"]}|Control.made_up's fault no longer changes README.md
{"name": "Control.made_up", "command": ["bash", "control.sh", "run", "nosuch64-suite", "README.md", "s/ags/x/", "r", "Docs.README"]}|Control.made_up's copy, nosuch64-suite, is neither
{"name": "Control.made_up", "command": ["bash", "control.sh", "run", "native-suite", "README.md", "s/ags/x/", "r", "Docs.README"]}|Control.made_up's copy, native-suite, is neither
{"name": "Control.made_up", "command": ["bash", "control.sh", "run", "rm64-suite", "README.md", "s/ags/x/", "r", "Docs.README"]}|Control.made_up's copy, rm64-suite, is neither
LISTINGS
  "$AGS_CTEST" --test-dir "$AGS_BINARY_DIR" -N -L control --show-only=json-v1 >"$scratch/tests.json" ||
    fail "ctest cannot list the controls in $AGS_BINARY_DIR"
  applied "$scratch/tests.json"
}
row_skip_kinds() {
  # Every kind of run that data/skips.txt names is one that a build makes:
  # a test preset, the README's plain build, package, buildd, installed, or
  # native-M for a machine's cross-built program; and every release it holds
  # a skip to is one of data/releases.txt. A dropped preset or release
  # leaves no line behind (the list names machines by sets of the table).
  kinds=$(cd "$AGS_SOURCE_DIR" && "$AGS_CMAKE" --list-presets=test | sed -n 's/^  "\(.*\)".*/\1/p')
  [[ -n $kinds ]] || fail "cmake --list-presets=test lists no test presets in $AGS_SOURCE_DIR"
  for m in $(cross_machines); do kinds+=$'\n'"native-$m"; done
  kinds+=$'\n'plain$'\n'package$'\n'buildd$'\n'installed
  named=$(bash "$AGS_SOURCE_DIR/tools/skips.sh" --kinds)
  [[ -n $named ]] || fail "data/skips.txt names no kind of run"
  stale=$(comm -23 <(echo "$named") <(sort -u <<<"$kinds"))
  [[ -z $stale ]] || fail "data/skips.txt names kinds of run that no build makes: ${stale//$'\n'/ }"
  held=$(bash "$AGS_SOURCE_DIR/tools/skips.sh" --releases)
  stale=$(comm -23 <(echo "$held") <(releases debian | sort -u))
  [[ -z $stale ]] || fail "data/skips.txt holds skips to Debian releases that data/releases.txt lacks: ${stale//$'\n'/ }"
  echo "kinds: $(tr '\n' ' ' <<<"$named")"
}
row_releases() {
  # A release is its row in data/releases.txt: every release that the table
  # of machines builds in (a testbed, RELEASE-cross, tools) has one, every
  # row has a machine built in it, the documents name no other as "Debian
  # N", and data/lintian_tags.txt names each and no other.
  known=$(releases codename | sort)
  named=$({ machines packages && machines tools; } | tr ',' '\n' | sed 's/-cross$//' | grep -vxE 'cross|-' | sort -u)
  unknown=$(comm -13 <(echo "$known") <(echo "$named"))
  [[ -z $unknown ]] || fail "data/machines.txt names releases that data/releases.txt lacks: ${unknown//$'\n'/ }"
  unused=$(comm -23 <(echo "$known") <(echo "$named"))
  [[ -z $unused ]] || fail "data/releases.txt has releases that no machine of data/machines.txt is built in: ${unused//$'\n'/ }"
  numbers=$(releases debian | grep -vx unstable || true)
  # DOC names no "Debian N" that the table lacks.
  debian_named() {
    local n
    while read -r _ n; do
      grep -qx "$n" <<<"$numbers" || fail "$1 names Debian $n, which data/releases.txt lacks"
    done < <(grep -ohE 'Debian [0-9]+' "$AGS_SOURCE_DIR/$1" | sort -u)
  }
  # Every document that git tracks in the tree: the Markdown ones, the man
  # page, the zip's.
  documents_named() {
    local doc
    "$AGS_GIT" -C "$AGS_SOURCE_DIR" ls-files '*.md' '*.in' 'windows/*.txt' >"$scratch/docs" || fail "git lists no documents"
    while read -r doc; do debian_named "$doc"; done <"$scratch/docs"
  }
  # First documents it must refuse, in a made-up checkout: a release that the
  # table lacks, and one whose number is inside a release's, each in a file
  # of its own beside a document that is right.
  mkdir "$scratch/tree"
  "$AGS_GIT" -C "$scratch/tree" init -q
  for n in 99 "${numbers:0:1}"; do
    printf 'Built on Debian %s.\n' "$(head -n 1 <<<"$numbers")" >"$scratch/tree/README.md"
    printf 'And on Debian %s.\n' "$n" >"$scratch/tree/HACKING.md"
    "$AGS_GIT" -C "$scratch/tree" add README.md HACKING.md
    AGS_SOURCE_DIR=$scratch/tree judged_as "a document naming Debian $n" "HACKING.md names Debian $n," documents_named
  done
  documents_named
  tagged=$(bash "$AGS_SOURCE_DIR/tools/lintian_tags.sh" --releases)
  [[ -n $tagged ]] || fail "data/lintian_tags.txt names no release"
  [[ $tagged == "$known" ]] || fail "data/lintian_tags.txt names ${tagged//$'\n'/ }; data/releases.txt ${known//$'\n'/ }"
  echo "releases: ${known//$'\n'/ }"
}

run_row "$row"
