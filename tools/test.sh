#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the program and runs every test: a plain build in build/ whose CTest
# run takes in the long checks too (each fuzz target for a bounded time, the
# browser version built into build-web/ and checked in headless Chromium
# against the plain build's headless runner), the Debian package
# (tools/package.sh: its fast tests as an ordinary user, lintian), then a
# build under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# (whose CTest summary ends the run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh" test
jobs=$(nproc)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZX_LONG_TESTS=ON
cmake --build "$top/build" -j"$jobs"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")
grep -hE '^\[ sessions \]|^fuzz |^web: |^web page: ' "$top/build/Testing/Temporary/LastTest.log" || true

# The Debian package from a scratch copy of the tree, built (and its fast
# tests run) as an ordinary user, then lintian --pedantic.
bash "$top/tools/package.sh"

cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZX_SANITIZE=ON
cmake --build "$top/build-asan" -j"$jobs"
(cd "$top/build-asan" && ctest --output-on-failure -j"$jobs")
