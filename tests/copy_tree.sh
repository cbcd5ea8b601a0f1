#!/usr/bin/env bash
# Copies the files of a git checkout as git lists them, changes not yet
# committed included, into a folder. Usage: copy_tree.sh CHECKOUT DEST
set -euo pipefail
src=${1:?usage: copy_tree.sh CHECKOUT DEST}
dest=${2:?usage: copy_tree.sh CHECKOUT DEST}
mkdir -p "$dest"
git -C "$src" ls-files -z --cached --others --exclude-standard |
  tar -C "$src" --null -T - -cf - | tar -C "$dest" -xf -
