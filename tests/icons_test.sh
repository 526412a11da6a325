#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The icons kept in docs/icons/ are what make_icon draws today, byte for byte
# (tools/make-icons.sh draws them again after a change to the drawing), and
# each is a PNG of the size its name says.
#   icons_test.sh MAKE_ICON
set -euo pipefail
make_icon=$1
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
count=0
for icon in "$top"/docs/icons/icon-*.png; do
  size=${icon##*/icon-}
  size=${size%.png}
  "$make_icon" "$top/samples/drum.raw" "$work/icon.png" "$size" || fail "make_icon cannot draw size $size"
  cmp -s "$icon" "$work/icon.png" || fail "${icon#"$top"/} is not what make_icon draws (tools/make-icons.sh)"
  [ "$(head -c 24 "$icon" | tail -c 8 | od -An -tu1 | awk '{ print $1 * 2^24 + $2 * 2^16 + $3 * 256 + $4 "x" $5 * 2^24 + $6 * 2^16 + $7 * 256 + $8 }')" = "${size}x$size" ] ||
    fail "${icon#"$top"/} is not $size pixels square"
  count=$((count + 1))
done
[ "$count" -ge 8 ] || fail "only $count icons in docs/icons"
echo "the $count icons are make_icon's own"
