#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Draws the desktop icons into docs/icons/ (or OUT-DIR) with the build's
# make_icon, on the drum demo sound: every size a desktop asks for, and the
# page's 256 and 512. They are kept in the tree so that a build never runs a
# program it has just built; a test (IconsAreMakeIconsOwn) draws them again
# and compares the bytes.
#   bash tools/make-icons.sh [build-dir [out-dir]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out=${2:-$top/docs/icons}
cmake --build "$build" --target make_icon >/dev/null
mkdir -p "$out"
for size in 16 22 24 32 48 64 128 256 512; do
  "$build/make_icon" "$top/samples/drum.raw" "$out/icon-$size.png" "$size"
done
