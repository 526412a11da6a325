#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Prints every #include that runs from a folder to a folder above it, or to a
# folder beside it on the same floor, and fails if there is one. The floors,
# lowest first (HACKING.md says what each holds); a folder not named here is
# on the top floor with the tests and tools.
set -euo pipefail
cd "$(dirname "$0")/.."
grep -rn --include='*.cpp' --include='*.h' '^#include "' \
    model platform machine screen intro files edit play core convert tests bench fuzz tools | awk -F: '
BEGIN {
    split("model=0 platform=0 machine=1 screen=1 intro=2 files=2 edit=2 play=2 core=3 " \
          "platform/backend=4 platform/png=4 platform/audiofile=4 platform/headless=5 " \
          "convert=6 platform/sdl=7 platform/web=7", pairs, " ")
    for (i in pairs) { split(pairs[i], kv, "="); floor[kv[1]] = kv[2] }
}
function folder(path,   f) {
    f = path; sub(/\/[^\/]*$/, "", f)
    if (f in floor) return f
    sub(/\/.*$/, "", f)
    return f
}
function level(f) { return (f in floor) ? floor[f] : 9 }
{
    from = folder($1)
    target = $3; sub(/^#include "/, "", target); sub(/".*$/, "", target)
    if (target !~ /\//) next                      # beside the file itself
    to = folder(target)
    if (to == from) next
    if (level(to) >= level(from)) { print $1 ":" $2 ": " from " includes " target; bad = 1 }
}
END {
    if (bad) exit 1
    print "no include runs upward or sideways"
}'
