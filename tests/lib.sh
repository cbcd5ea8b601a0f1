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
