#!/usr/bin/env bash
# Lint of what git tracks. Usage: lint_test.sh ROW, one of the rows below.
#
# AGS_SOURCE_DIR is the source tree, a git checkout; AGS_GIT and
# AGS_SHELLCHECK the tools.
set -euo pipefail
# shellcheck source=tests/lib.sh
source "$(dirname "$0")/lib.sh" || exit 1

row=${1:?usage: lint_test.sh ROW}

case $row in
shellcheck)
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
  ;;
*) fail "no row $row" ;;
esac
