# shellcheck shell=bash
# What the shell checks share, sourced by each: stop at the first failed
# command, `fail` with a message, and a scratch folder that goes at exit.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The words of the line that compiled main.cpp into BINARY, one to a line, as
# the project's one reader of compile_commands.json gives them (AGS_CMAKE
# runs AGS_COMPILE_LINE).
compile_line() { "$AGS_CMAKE" -DBINARY="$1" -P "$AGS_COMPILE_LINE" | tail -n +2; }

# The table of machines: `machines COLUMN [KEY REGEX]` prints COLUMN of each
# row, in the table's order, whose column KEY matches the extended REGEX.
machines_table=$(cd "$(dirname "${BASH_SOURCE[0]}")/../cmake" && pwd)/machines.txt
machines() {
  awk -v col="$1" -v key="${2:-debian}" -v re="${3:-.}" '
    /^#/ || NF == 0 { next }
    !header { for (i = 1; i <= NF; i++) at[$i] = i; header = 1
              if (!(col in at) || !(key in at)) { print "no column " col " or " key >"/dev/stderr"; exit 2 }
              next }
    $at[key] ~ re { print $at[col] }' "$machines_table" || fail "cannot read $machines_table"
}
