#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# tools/check-layers.sh on scratch trees: a piece's private header is taken
# by the files of that piece beside it and by no other, whether beside it, on
# a higher floor or in the tests; an include down a floor still passes and
# one up a floor still fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A tree of the given files, each "path:included header".
tree() {
  rm -rf "$work/tree" && mkdir -p "$work/tree"/{program,host,convert,tests,bench,fuzz,tools}
  cp "$top/tools/check-layers.sh" "$work/tree/tools/"
  for entry in "$@"; do
    local file=${entry%%:*} header=${entry#*:}
    mkdir -p "$work/tree/$(dirname "$file")"
    printf '#include "%s"\n' "$header" >>"$work/tree/$file"
  done
}
check() { bash "$work/tree/tools/check-layers.sh" >"$work/out" 2>&1; }

tree host/machine/dac.cpp:host/machine/dac_private.h host/machine/dacstage.cpp:host/machine/dac_private.h \
  host/machine/dac_private.h:host/machine/dac.h host/audiofile/audiofile.cpp:host/machine/dac.h
check || fail "the piece's own files and a use of its public header were refused: $(cat "$work/out")"

for stranger in host/machine/periodmachine.cpp host/audiofile/audiofile.cpp tests/dac_test.cpp \
  host/backends/common/dacstream.cpp; do
  tree host/machine/dac.cpp:host/machine/dac_private.h "$stranger:host/machine/dac_private.h"
  status=0
  check || status=$?
  [ "$status" -eq 1 ] || fail "$stranger took the DAC's private header, the check gave $status"
  grep -q "^$stranger:1: includes host/machine/dac_private.h" "$work/out" || fail "$stranger not named: $(cat "$work/out")"
  [ "$(grep -c includes "$work/out")" -eq 1 ] || fail "more than $stranger named: $(cat "$work/out")"
done

tree program/screen/widgets.cpp:program/model/state.h
check || fail "an include down a floor was refused: $(cat "$work/out")"
tree program/model/state.cpp:program/screen/widgets.h
check && fail "an include up a floor passed"
grep -q "program/model includes program/screen/widgets.h" "$work/out" || fail "upward include not named: $(cat "$work/out")"
echo "the layer check takes and refuses what it should"
