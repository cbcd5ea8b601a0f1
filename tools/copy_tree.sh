#!/usr/bin/env bash
# Copies the files of a git checkout as git lists them, changes not yet
# committed included, into a folder. Usage: copy_tree.sh CHECKOUT DEST
# AGS_GIT, when set, is the git to use.
set -euo pipefail
src=${1:?usage: copy_tree.sh CHECKOUT DEST}
dest=${2:?usage: copy_tree.sh CHECKOUT DEST}
mkdir -p "$dest"
"${AGS_GIT:-git}" -C "$src" ls-files -z --cached --others --exclude-standard |
  tar -C "$src" --null -T - -cf - | tar -C "$dest" -xf -
