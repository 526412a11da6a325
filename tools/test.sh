#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the program and runs every test, one stage after another, and prints
# one line a stage with its result and time; what a stage printed is in
# build-logs/<stage>.log, and the end of it is shown when the stage fails. The
# stages:
#   format      clang-format finds nothing to change (.clang-format)
#   build       the plain build in build/ with GCC, warnings as errors
#   unit, runner, window, install
#               its CTest labels (HACKING.md, Tests)
#   fuzz        each fuzz target for a bounded time (tools/fuzz.sh, clang)
#   page        the page built into build-web/ and checked in the browsers
#               against the plain build's runner
#   clang       the same program built with clang in build-clang/, warnings
#               as errors, and its unit and runner tests
#   sanitizers  a build under AddressSanitizer and UndefinedBehaviorSanitizer
#               in build-asan/, and all its tests
#   package     the Debian package, its fast tests as an ordinary user, and
#               lintian (tools/package.sh)
# Every stage runs, whatever the ones before it gave; the status is 1 when
# one failed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh" test || exit 1
jobs=$(nproc)
logs="$top/build-logs"
rm -rf "$logs" && mkdir -p "$logs"
failed=()

# stage NAME COMMAND...: runs the command with its output in NAME's log.
stage() {
  local name=$1 start=$SECONDS
  shift
  if "$@" >"$logs/$name.log" 2>&1; then
    printf 'stage %-10s passed  %4d s%s\n' "$name" $((SECONDS - start)) "$(summary "$name")"
  else
    printf 'stage %-10s FAILED  %4d s (build-logs/%s.log)\n' "$name" $((SECONDS - start)) "$name"
    tail -n 40 "$logs/$name.log" | sed 's/^/    /'
    failed+=("$name")
  fi
}

# A few words from a stage's log: its test count, or its own summary lines.
summary() {
  local line
  line=$(grep -hE '^[0-9]+% tests passed|^web[A-Za-z ]*: |^fuzz [a-z]+: |^\[ sessions \]|^package.sh: (built|lintian)' \
    "$logs/$1.log" | sed -E 's/, 0 tests failed out of/ of/' | paste -sd ';' -)
  [ -n "$line" ] && echo "  ($line)"
}

in_dir() { (cd "$1" && shift && "$@"); }
# tests_of DIR LABELS: the CTest run, then what its tests said of themselves.
tests_of() {
  local status=0
  in_dir "$1" ctest --output-on-failure --no-tests=error -j"$jobs" ${2:+-L "$2"} || status=$?
  grep -hE '^\[ sessions \]|^fuzz [a-z]+: |^web[A-Za-z ]*: ' "$1/Testing/Temporary/LastTest.log" 2>/dev/null
  return $status
}

format_check() {
  (cd "$top" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)
}

configure_and_build() { # DIR, then cmake's options
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" "$@" && cmake --build "$dir" -j"$jobs"
}

stage format format_check
stage build configure_and_build "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZX_LONG_TESTS=ON \
  -DCMAKE_CXX_FLAGS=-Werror
for label in unit runner window install fuzz; do
  stage "$label" tests_of "$top/build" "$label"
done
stage page tests_of "$top/build" web
clang_tests() {
  CXX=clang++ cmake -S "$top" -B "$top/build-clang" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror &&
    cmake --build "$top/build-clang" -j"$jobs" && tests_of "$top/build-clang" 'unit|runner'
}
stage clang clang_tests
sanitizer_tests() {
  configure_and_build "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZX_SANITIZE=ON -DCMAKE_CXX_FLAGS=-Werror &&
    tests_of "$top/build-asan" ""
}
stage sanitizers sanitizer_tests
stage package bash "$top/tools/package.sh"

if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}"
  exit 1
fi
echo "test.sh: every stage passed"
