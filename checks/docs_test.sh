#!/usr/bin/env bash
# What the documents say the program prints, checked against the program
# and tests/expected.out. Usage: docs_test.sh ROW, one of the rows below.
#
# AGS_SOURCE_DIR is the source tree, AGS_PROGRAM the built program (or
# AGS_TEST_PROGRAM, when set, run through the words of AGS_TEST_EMULATOR)
# and AGS_EXPECTED the report's bytes.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../tools/lib.sh" || exit 1
# The program is judged, not a preload that the builder set for its own tools.
unset LD_PRELOAD

row=${1:?usage: docs_test.sh ROW}
# What the program really does, before any row: its report's size and lines,
# and its status when the report lands, when the disk is full and when the
# reader has gone.
setup() {
  # The emulator line is split into its words; the program's path is one word,
  # whatever it holds.
  read -ra program <<<"${AGS_TEST_EMULATOR:-}"
  program+=("${AGS_TEST_PROGRAM:-$AGS_PROGRAM}")

  bytes=$(wc -c <"$AGS_EXPECTED")
  lines=$(wc -l <"$AGS_EXPECTED")
  byte=$(LC_ALL=C tr -d '\n -~' <"$AGS_EXPECTED" | od -An -tx1 | tr -d ' \n')
  status=0
  "${program[@]}" >"$scratch/out" || status=$?
  if ((status != 0)) || ! cmp -s "$scratch/out" "$AGS_EXPECTED"; then
    fail "${program[*]} does not print tests/expected.out with status 0"
  fi
  full=0
  "${program[@]}" >/dev/full 2>"$scratch/full" || full=$?
  # A pipe whose reader has gone: a FIFO opened at both ends, then its one
  # reader closed. (Waiting for a reader process to end races with bash's own
  # reaping of it.)
  mkfifo "$scratch/fifo"
  exec 4<>"$scratch/fifo"
  exec 3>"$scratch/fifo" 4<&-
  gone=0
  "${program[@]}" >&3 2>/dev/null || gone=$?
  exec 3>&-
  statuses=$(printf '%s\n' "$status" "$full" "$gone" | sort -u)
  # The failure line that the documents show, tests/expected.err, is the one
  # the program gives on a full disk.
  failure_line=$(cat "$AGS_EXPECTED_ERR")
  if ! cmp -s "$scratch/full" "$AGS_EXPECTED_ERR"; then
    fail "on a full disk the program says \"$(cat "$scratch/full")\", not tests/expected.err's \"$failure_line\""
  fi
}

# The source file a failing row names for DOC: the Spanish man page is
# po/es.po's translation of ags.1.in, and the rows' copies are their
# documents'.
shown() {
  case $1 in
  "${AGS_MAN_ES:-}") echo "po/es.po" ;;
  "$scratch/leeme") echo "windows/LEEME.txt" ;;
  *) echo "${1#"$AGS_SOURCE_DIR"/}" ;;
  esac
}

# grep's matches, none being no fault; a file it cannot read stops the row,
# rather than reading as a document that names nothing.
matches() {
  local status=0
  grep "$@" || status=$?
  if ((status > 1)); then fail "grep $* failed"; fi
}

# The words a document uses for small counts, in English or in Spanish.
number() {
  local words=(zero one two three four five six seven eight nine ten eleven twelve)
  local palabras=(cero uno dos tres cuatro cinco seis siete ocho nueve diez once doce)
  local i
  for i in "${!palabras[@]}"; do
    if [[ ${palabras[$i]} == "$1" ]]; then
      echo "$i"
      return
    fi
  done
  for i in "${!words[@]}"; do
    if [[ ${words[$i]} == "$1" ]]; then
      echo "$i"
      return
    fi
  done
  echo "$1"
}

# A document's sentences, one to a line: its paragraphs joined, then cut
# after each full stop, question or exclamation mark; each table row is one.
sentences() {
  awk 'BEGIN { RS = "" }
    function flush() { gsub(/[.!?]+[ \r]+/, "&\n", text); if (text != "") print text; text = "" }
    { n = split($0, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^ *\|/) { flush(); print lines[i] } else text = text " " lines[i]
      }
      flush() }' "$1"
}

# The sentences that speak of what the program prints or how it ends: those
# that name its report or what it prints, in English or in Spanish, each a
# whole word. A figure in any other sentence (a pipe's size, another tool's
# status, what a shell reports) is not about it.
about_the_program() {
  sentences "$1" | matches -iE '\b(report|prints?|informe|escribe|salida)\b'
}

# In each sentence about the program, every "N bytes" and "in N lines" is
# the report's size, and every exit status it names is one that the program
# gives. A Spanish document says "en N líneas" and "estado N".
figures() {
  local doc=$1 n word
  local said in=in lines_word=lines status_word='status (is )?'
  if [[ ${2:-} == es ]]; then
    in=en lines_word=líneas status_word='(estado|código) (de salida )?(es )?'
  fi
  # The one byte that is not ASCII, wherever a document gives its value.
  said=$(matches -oE '0x[0-9A-Fa-f]{2}\b' "$doc")
  while read -r n; do
    if [[ -n $n && ${n,,} != "0x$byte" ]]; then fail "$(shown "$doc") gives the byte as $n; the report holds 0x$byte"; fi
  done <<<"$said"
  about_the_program "$doc" >"$scratch/claims"
  said=$(matches -ioE '[0-9,]+ bytes' "$scratch/claims")
  while read -r n _; do
    if [[ -n $n && ${n//,/} != "$bytes" ]]; then fail "$(shown "$doc") says $n bytes; the report is $bytes"; fi
  done <<<"$said"
  said=$(matches -ioE "$in [a-z0-9]+ $lines_word" "$scratch/claims")
  while read -r _ word _; do
    if [[ -n $word && $(number "${word,,}") != "$lines" ]]; then
      fail "$(shown "$doc") says $word lines; the report has $lines"
    fi
  done <<<"$said"
  said=$(matches -ioE "${status_word}[0-9]+" "$scratch/claims" | matches -oE '[0-9]+$')
  while read -r n; do
    if [[ -n $n ]] && ! grep -qx "$n" <<<"$statuses"; then
      fail "$(shown "$doc") names status $n; the program gives ${statuses//$'\n'/ }"
    fi
  done <<<"$said"
  # Each line that shows a failure line, a line that starts with the
  # program's name, is tests/expected.err's.
  local line
  while IFS= read -r line; do
    line=${line%$'\r'}
    if [[ -n $line && ${line#"${line%%[! ]*}"} != "$failure_line" ]]; then
      fail "$(shown "$doc") shows the failure line as \"${line#"${line%%[! ]*}"}\", not tests/expected.err's \"$failure_line\""
    fi
  done < <(matches -E '^ *ags: ' "$doc")
}

# A document's copy of the report, found by the report's own first line
# rather than by the words around it: the fenced block (fence) or the block
# indented by four spaces (indent) that begins with that line.
report_block() {
  local first
  first=$(head -n 1 "$AGS_EXPECTED")
  case $1 in
  fence) awk -v first="$first" '/^```/ { if (got) exit; fence = !fence; top = fence; next }
    fence && top { top = 0; if ($0 == first) got = 1 } got { print }' "$2" ;;
  indent) awk -v first="$first" 'got && /^    / { print substr($0, 5); next } got && /^$/ { print; next }
    got { exit } !before && /^    / && substr($0, 5) == first { got = 1; print first; next }
    { before = /^    / }' "$2" | sed '$ { /^$/d }' ;;
  esac
}

# Compares a document's copy of the report with the real one.
same_report() {
  local doc=$1 copy=$2
  if [[ ! -s $copy ]]; then fail "no report found in $doc"; fi
  if ! cmp -s "$copy" "$AGS_EXPECTED"; then
    # The bytes that differ, shown before the line that names the document;
    # diff's status 1 is the finding, not a fault of the row.
    diff <(od -c "$copy") <(od -c "$AGS_EXPECTED") | head -n 20 >&2 || true
    fail "$(shown "$doc") shows another report"
  fi
}

# The arithmetic of why the counts are 18 and 15, in any of the documents'
# notations (2^m, roff's 2\(ham; <= or ≤): each "2^a = A < S <= 2^b = B"
# holds, b is a + 1 and the report's count, in the report's order, and the
# width given just before the steps S is S / 10^4.
bit_counts() {
  local doc=$1 text chains chain counts=() a A s b B width whole frac
  text=$(tr '\n' ' ' <"$doc" | sed 's/\\(ha/^/g; s/\\-/-/g; s/≤/<=/g; s/ *| */ /g; s/  */ /g')
  chains=$(matches -oE '2\^[0-9]+ = [0-9]+ < [0-9]+ <= 2\^[0-9]+ = [0-9]+' <<<"$text")
  while read -r chain; do
    [[ -n $chain ]] || continue
    read -r a A s b B <<<"$(sed 's/2^//g; s/[=<]//g' <<<"$chain")"
    if ((A != 2 ** a || B != 2 ** b || b != a + 1 || !(A < s && s <= B))); then
      fail "$(shown "$doc") says \"$chain\", which does not hold"
    fi
    width=$(matches -oE "[0-9]+[.,][0-9]+[^0-9]{1,20}$s\b" <<<"$text" | head -n 1 | grep -oE '^[0-9]+[.,][0-9]+' || true)
    whole=${width%[.,]*} frac=${width#*[.,]}000
    if [[ -z $width ]] || ((10#$whole * 10000 + 10#${frac:0:4} != s)); then
      fail "$(shown "$doc") gives ${width:-no} width for $s steps of 0.0001"
    fi
    counts+=("$b")
  done <<<"$chains"
  local real
  real=$(sed -nE 's/^T[xy] = ([0-9]+)\.0+$/\1/p' "$AGS_EXPECTED" | tr '\n' ' ')
  if [[ "${counts[*]} " != "$real" ]]; then
    fail "$(shown "$doc") works out ${counts[*]:-no} bits; the report gives $real"
  fi
}

# A man page: its figures, the counts shown in its DESCRIPTION (the
# report's last two lines), and its EXIT STATUS list, every status the
# program gives and no other.
man_page() {
  local doc=$1
  figures "$doc" "$2"
  bit_counts "$doc"
  grep -E '^T[xy] = ' "$doc" >"$scratch/counts"
  if ! cmp -s "$scratch/counts" <(tail -n 2 "$AGS_EXPECTED"); then
    fail "$(shown "$doc") shows the counts as: $(cat "$scratch/counts")"
  fi
  local listed
  listed=$(awk '/^\.SH/ { on = /EXIT STATUS|ESTADO DE SALIDA/; next }
    on && tp { sub(/^\.B /, ""); gsub(/\\f[BPR]/, ""); print }
    { tp = on && /^\.TP/ }' "$doc" | sort -u)
  local given
  given=$(printf '%s\n' "$status" "$full" | sort -u)
  if [[ $listed != "$given" ]]; then
    fail "$(shown "$doc") lists the exit statuses ${listed//$'\n'/ }; the program gives ${given//$'\n'/ }"
  fi
}

# What figures() must make of a document, a sentence or two each (TEXT@LANG@
# WANT): WANT empty where it passes, else the words of its failure.
row_figures_judged() {
  local text lang want
  while IFS=@ read -r text lang want; do
    printf '%b\n' "$text" >"$scratch/made-up"
    judged_as "\"$text\"" "${want:-pass}" figures "$scratch/made-up" "$lang"
  done <<'CASES'
The report is 188 bytes.@en@says 188 bytes
The report is 186 bytes.@en@says 186 bytes
Each prints the same 187 bytes. A pipe holds 65,536 bytes.@en@
It prints 1,870\nbytes.@en@says 1,870 bytes
The report is 187 bytes in nine lines.@en@says nine lines
The report is 187 bytes in eight lines, and the exit status is 0.@en@
grep exits with status 2. The report is 187 bytes.@en@
When the report is lost, it exits with status 2.@en@names status 2
| failure | each lost report and status 7 |\n@en@names status 7
| other | a tool's status 9 |@en@
El informe ocupa 187 bytes en nueve líneas.@es@says nueve lines
Si escribe el informe, termina con el estado de salida 3.@es@names status 3
The ó is one byte, 0xA3.@en@gives the byte as 0xA3
    ags: write error: Broken pipe@en@shows the failure line as
A shell reports status 127 for a command it cannot find.@en@
grep reports status 2 on a bad pattern.@en@
When the report is lost, ags exits with status 4.@en@names status 4
WHEN THE REPORT IS LOST, THE EXIT STATUS IS 5.@en@names status 5
The report's exit status is 6.@en@names status 6
It prints the report in 9 lines.@en@says 9 lines
THE REPORT IS 188 BYTES.@en@says 188 bytes
IT PRINTS THE REPORT IN NINE LINES.@en@says NINE lines
The blueprints of a shell give status 3.@en@
THE REPORT IS 187 BYTES IN EIGHT LINES.@en@
It prints the report in 8 lines, 1870 bytes in all.@en@says 1870 bytes
Escribe el informe en siete líneas.@es@says siete lines
Si no puede escribir la salida, el código de salida es 2.@es@names status 2
CASES
}
# What bit_counts and man_page must make of a page (the English one with a
# fault, FAULT a sed expression, or none): WANT empty where it passes, else
# the words of its failure.
row_man_page_judged() {
  local fault want
  while IFS=@ read -r fault want; do
    sed "$fault" "$AGS_SOURCE_DIR/ags.1.in" >"$scratch/ags.1"
    judged_as "ags.1.in with $fault" "${want:-pass}" man_page "$scratch/ags.1" en
  done <<'CASES'
s/no such text//@
s/^Tx = 18.000000$/Tx = 19.000000/@shows the counts as
s/^\.B 1$/.B 3/@lists the exit statuses 0 3
s/2\\(ha18 = 262144 gives/2\\(ha19 = 524288 gives/@does not hold
s/2\\(ha17 = 131072 < 151000/2\\(ha17 = 131000 < 151000/@does not hold
s/is 15.1 wide/is 15.1001 wide/@gives 15.1001 width for 151000 steps
s/is 15.1 wide, //@gives no width for 151000 steps
s/is 15.1 wide, 151000 steps, and 2\\(ha17 = 131072 < 151000$/is 26.2144 wide, 262144 steps, and 2\\(ha17 = 131072 < 262144/@
s/is 1.7 wide, 17000 steps, and 2\\(ha14 = 16384 < 17000 <=/is 0.8193 wide, 8193 steps, and 2\\(ha13 = 8192 < 8193 <=/; s/^2\\(ha15 = 32768 gives 15/2\\(ha14 = 16384 gives 14/@works out 18 14 bits
CASES
}
row_README() {
  doc=$AGS_SOURCE_DIR/README.md
  # Its ó written back as the byte.
  report_block fence "$doc" | iconv -f UTF-8 -t CP850 >"$scratch/copy"
  same_report "$doc" "$scratch/copy"
  figures "$doc"
  bit_counts "$doc"
  # The table's bit counts are the report's.
  for v in x y; do
    told=$(sed -nE "s/^\| $v \| [0-9.]+ \| [0-9]+ \| ([0-9]+),.*/\1/p" "$doc")
    real=$(sed -nE "s/^T$v = ([0-9]+)\.0+$/\1/p" "$AGS_EXPECTED")
    if [[ -z $told || $told != "$real" ]]; then fail "$(shown "$doc") gives ${told:-no} bits for $v; the report $real"; fi
  done
}
row_man_page() {
  man_page "$AGS_SOURCE_DIR/ags.1.in" en
}
row_man_page_es() {
  # The page as po4a translated it and the build gave it its version.
  if [[ -z ${AGS_MAN_ES:-} ]]; then
    echo "the Spanish man page was not built: it needs po4a (Debian: po4a)"
    exit 77
  fi
  man_page "$AGS_MAN_ES" es
}
row_windows_README() {
  doc=$AGS_SOURCE_DIR/windows/README.txt
  # With ? for the byte.
  report_block indent "$doc" | tr '?' '\242' >"$scratch/copy"
  same_report "$doc" "$scratch/copy"
  figures "$doc"
}
row_PACKAGING() {
  doc=$AGS_SOURCE_DIR/PACKAGING.md
  figures "$doc"
}
row_HACKING() {
  figures "$AGS_SOURCE_DIR/HACKING.md"
}
row_debian_control() {
  # The package's description names each variable's count.
  doc=$AGS_SOURCE_DIR/debian/control
  figures "$doc"
  for v in x y; do
    told=$(tr '\n' ' ' <"$doc" | matches -oE "[0-9]+ bits for $v\b" | cut -d' ' -f1 | sort -u)
    real=$(sed -nE "s/^T$v = ([0-9]+)\.0+$/\1/p" "$AGS_EXPECTED")
    if [[ $told != "$real" ]]; then fail "$(shown "$doc") gives ${told:-no} bits for $v; the report $real"; fi
  done
}
row_windows_LEEME() {
  doc=$AGS_SOURCE_DIR/windows/LEEME.txt
  # Notepad reads UTF-8 as such only after a byte order mark.
  if [[ $(head -c 3 "$doc" | od -An -tx1 | tr -d ' ') != efbbbf ]]; then
    fail "$(shown "$doc") does not begin with the UTF-8 byte order mark"
  fi
  tail -c +4 "$doc" | tr -d '\r' >"$scratch/leeme"
  # Its ó written back as the byte of code page 850.
  report_block indent "$scratch/leeme" | iconv -f UTF-8 -t CP850 >"$scratch/copy"
  same_report "$doc" "$scratch/copy"
  figures "$scratch/leeme" es
}

run_row "$row"
echo "$row: passed"
