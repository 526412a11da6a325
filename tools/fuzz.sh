#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# bounded time (FUZZ_SECONDS, 30 by default) from its seed corpus in
# fuzz/corpus/. A finding fails the run and leaves its input in
# build-fuzz/findings/; turn it into a regression case.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-30}
build="$top/build-fuzz"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)"

mkdir -p "$build/findings"
pids=()
names=()
for target in settings keyscript soundfile edit import; do
  # New corpus entries go to a scratch copy: the seeds in the repository stay as they are.
  work="$build/corpus-$target"
  rm -rf "$work" && mkdir -p "$work" && cp "$top/fuzz/corpus/$target/"* "$work/"
  max_len=4096
  [ "$target" = soundfile ] && max_len=70000
  [ "$target" = edit ] && max_len=70000
  [ "$target" = import ] && max_len=70000
  (cd "$build/findings" && "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" \
      -print_final_stats=1 "$work" >"$build/fuzz-$target.log" 2>&1) &
  pids+=($!)
  names+=("$target")
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-${names[$i]}.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz ${names[$i]}: no finding in ${seconds} s, ${runs} inputs"
  else
    echo "fuzz ${names[$i]}: FINDING (see $build/fuzz-${names[$i]}.log and $build/findings/)"
    tail -n 40 "$build/fuzz-${names[$i]}.log"
    failed=1
  fi
done
exit $failed
