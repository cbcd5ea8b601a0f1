#!/usr/bin/env bash
# The native suite, from the README's build of this source tree, run against
# a Linux cross build's program through its emulator line, its skips judged
# as native-KIND: Judge.native_suite, in the last step of KIND's workflow.
#
# AGS_SOURCE_DIR is the source tree, AGS_PROGRAM the cross-built program and
# AGS_TEST_EMULATOR its emulator line; AGS_CMAKE and AGS_CTEST the tools.
set -euo pipefail
# The suite runs in the caller's locale, as a user's would; lib.sh gives the
# C locale to the tools whose words are read.
callers=(env -u LC_ALL -u LANGUAGE ${LC_ALL:+"LC_ALL=$LC_ALL"} ${LANGUAGE:+"LANGUAGE=$LANGUAGE"})
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/lib.sh" || exit 1

kind=native-$(judged_kind)
[[ -n ${AGS_TEST_EMULATOR:-} ]] || fail "no emulator line: $kind judges a Linux cross build"
cd "$AGS_SOURCE_DIR"
{ "$AGS_CMAKE" -S . -B build && "$AGS_CMAKE" --build build; } >"$scratch/build.log" 2>&1 ||
  fail "the README's build: $(tail -n 20 "$scratch/build.log")"
mkdir -p junit
AGS_TEST_PROGRAM=$AGS_PROGRAM "${callers[@]}" "$AGS_CTEST" --test-dir build --output-on-failure \
  --no-tests=error --output-junit "$AGS_SOURCE_DIR/junit/$kind.xml"
bash tools/skips.sh "$kind" "junit/$kind.xml"
