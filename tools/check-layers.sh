#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Prints every #include that runs from a folder to a folder above it, or to a
# folder beside it on the same floor, and fails if there is one. Each folder is
# one floor, lowest first (HACKING.md says what each holds): the program's
# stack (program/) under the host's (host/), the converter and the two other
# back ends side by side at the top; a folder not named here is on the top
# floor with the tests and tools. A header <piece>_private.h is its piece's
# own: only the files beside it whose names begin with <piece> include it.
set -euo pipefail
cd "$(dirname "$0")/.."
grep -rn --include='*.cpp' --include='*.h' '^#include "' program host convert tests bench fuzz tools | awk -F: '
BEGIN {
    split("program/model=0 program/dos=0 program/screen=1 " \
          "program/intro=2 program/files=2 program/edit=2 program/play=2 program/core=3 " \
          "host/machine=4 host/files=4 host/parport=4 host/png=4 host/soundbytes=4 " \
          "host/audiofile=5 host/backends/common=5 host/backends/headless=6 " \
          "convert=7 host/backends/sdl=7 host/backends/web=7", pairs, " ")
    for (i in pairs) { split(pairs[i], kv, "="); floor[kv[1]] = kv[2] }
}
function folder(path,   f) { f = path; sub(/\/[^\/]*$/, "", f); return f }
function level(f) { return (f in floor) ? floor[f] : 9 }
{
    from = folder($1)
    target = $3; sub(/^#include "/, "", target); sub(/".*$/, "", target)
    if (target !~ /\//) next                      # beside the file itself
    to = folder(target)
    if (target ~ /_private\.h$/) {
        piece = target; sub(/^.*\//, "", piece); sub(/_private\.h$/, "", piece)
        name = $1; sub(/^.*\//, "", name)
        if (to != from || index(name, piece) != 1) { print $1 ":" $2 ": includes " target ", the own header of " piece; bad = 1 }
        next
    }
    if (to == from) next
    if (level(to) >= level(from)) { print $1 ":" $2 ": " from " includes " target; bad = 1 }
}
END {
    if (bad) exit 1
    print "no include runs upward or sideways"
}'
