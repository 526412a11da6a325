#!/usr/bin/env bash
# Times zummarix-convert against sox doing the same conversions, in the same
# run on the same files: importing a three-minute 44.1 kHz stereo WAV (only
# the 65,535 bytes kept at tuning 64 need resampling) and exporting a
# 65,535-byte sound to a 16-bit 48 kHz WAV. Prints the best of several runs of
# each and the ratio (converter time / sox time: below 1 means faster).
# Needs sox (apt-get install sox); builds the converter if it is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
convert="$top/build/zummarix-convert"
runs=${RUNS:-7}
command -v sox >/dev/null || { echo "bench-convert: needs sox (apt-get install sox)" >&2; exit 2; }
if [ ! -x "$convert" ]; then
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$top/build" -j"$(nproc)" --target zummarix-convert >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

sox -n -r 44100 -c 2 -b 16 long.wav synth 180 sine 440 sine 554 gain -3
"$convert" import long.wav sound.raw 2>/dev/null # the 65,535-byte sound to export
rate=$(awk 'BEGIN { printf "%.4f", 1e9 / (65 * 1380 + 1200) }') # the byte rate of tuning 64
kept=$(awk -v r="$rate" 'BEGIN { printf "%.6f", 65535 / r }')

# Best wall-clock time of $runs runs of a command, in milliseconds.
best_ms() {
  local best=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    local ms=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.2f", us / 1000 }'
}

import_ours=$(best_ms "$convert" import long.wav ours.raw)
import_sox=$(best_ms sox long.wav -t raw -e unsigned-integer -b 8 -c 1 -r "$rate" sox.raw trim 0 "$kept" rate -h dither)
export_ours=$(best_ms "$convert" export sound.raw ours.wav)
export_sox=$(best_ms sox -t raw -r "$rate" -e unsigned-integer -b 8 -c 1 sound.raw -b 16 sox.wav rate -h 48000)

printf '%-58s %10s %10s %8s\n' "best of $runs runs" "convert" "sox" "ratio"
printf '%-58s %8s ms %8s ms %8.2f\n' "import: 3 min 44.1 kHz stereo WAV -> 65,535 bytes at 64" \
  "$import_ours" "$import_sox" "$(awk -v a="$import_ours" -v b="$import_sox" 'BEGIN { print a / b }')"
printf '%-58s %8s ms %8s ms %8.2f\n' "export: 65,535 bytes at 64 -> 16-bit 48 kHz WAV" \
  "$export_ours" "$export_sox" "$(awk -v a="$export_ours" -v b="$export_sox" 'BEGIN { print a / b }')"
