#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the program and opens it in a window on the three demo sounds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh" window
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target zummarix
# From inside samples/ so that the headings show short names; the settings
# file zummarix.cfg is kept there too.
cd "$top/samples"
exec "$top/build/zummarix" hello.raw chord.raw drum.raw
