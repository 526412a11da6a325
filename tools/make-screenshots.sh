#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the README's screenshots into docs/screenshots/, taken by our own
# headless runner on the demo sounds: the title, the main screen, the File
# menu, the Volume view and the Echo view; and, as en-NAME.png, those and the
# other screens in English (ZUMMARIX_LANGUAGE=en): the Cut and Fade views, a
# question, a field and a message. Each pixel is enlarged 2x5, as the window
# shows it, for the 4:3 look of the monitor.
#   bash tools/make-screenshots.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out="$top/docs/screenshots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cp "$top"/samples/*.raw "$work/"
cd "$work"

shoot() { # $1: key script ending in snap:NAME, then options of the runner
  local keys=$1
  shift
  printf '%s\n' "$keys" | "$build/zummarix-headless" --keys - --snap-dir . --png=2x5 "$@" -- hello.raw chord.raw drum.raw \
    || [ $? -eq 3 ]
}
shoot "snap:title"
shoot "Space snap:main"
shoot "Space 1 snap:filemenu"
shoot "Space 2 Up Up Up snap:volume"
shoot "Space 8 Down Down Right Right Right Right snap:echo"
cp title.png main.png filemenu.png volume.png echo.png "$out/"
english=(
  "snap:en-title"
  "Space snap:en-main"
  "Space 1 snap:en-filemenu"
  "Space 2 Up Up Up snap:en-volume"
  "Space 8 Down Down Right Right Right Right snap:en-echo"
  "Space 4 Right Right Right Right Right Right snap:en-cut"
  "Space 7 Left Left Left Left snap:en-fade"
  "Space 3 snap:en-question"
  "Space 1 1 \"drum.raw\" snap:en-field"
  "Space 1 1 \"none.raw\" Enter snap:en-message"
)
for keys in "${english[@]}"; do
  shoot "$keys" --language en
  cp "${keys##*snap:}.png" "$out/"
done
ls -l "$out"
