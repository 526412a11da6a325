#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the program and runs every test: a plain build in build/ whose CTest
# run takes in the long checks too (each fuzz target for a bounded time, the
# browser version built into build-web/ and checked in headless Chromium
# and Firefox against the plain build's headless runner), then a build under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ (whose CTest
# summary ends the run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh" test
jobs=$(nproc)
# The converter's audio libraries linked in, as a release builds it (about two
# minutes on two cores, once); without them it links the shared ones.
bash "$top/tools/static-audio.sh" "$jobs" ||
  echo "test.sh: the static audio libraries could not be built: the converter links the shared ones" >&2

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZX_LONG_TESTS=ON
cmake --build "$top/build" -j"$jobs"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")
grep -hE '^\[ sessions \]|^fuzz |^web: |^web page: |^web in Firefox: |^web page in Firefox: ' "$top/build/Testing/Temporary/LastTest.log" || true

cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZX_SANITIZE=ON
cmake --build "$top/build-asan" -j"$jobs"
(cd "$top/build-asan" && ctest --output-on-failure -j"$jobs")
