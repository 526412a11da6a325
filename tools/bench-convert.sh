#!/usr/bin/env bash
# Times zummarix-convert against sox doing the same conversions, in the same
# run on the same files, each run of ours followed by one of sox's so that
# both meet the same load:
# - import: a three-minute 44.1 kHz stereo WAV to 65,535 bytes at tuning 64
#   (only the part kept needs resampling);
# - export: those 65,535 bytes to a 16-bit 48 kHz WAV (sox resamples the
#   bytes to 48 kHz; the converter plays them through the emulated DAC);
# - export --plain: the bytes as an 8-bit WAV at their byte rate (sox copies
#   them into a WAV header).
# Prints the best wall-clock time of each and the ratio (converter / sox:
# 1 or less means as fast as sox or faster). Installs sox through apt if it
# is missing; builds the converter if it is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
convert=${CONVERT:-$top/build/zummarix-convert}
runs=${RUNS:-15}
if ! command -v sox >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "bench-convert: installing sox" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq sox >/dev/null
fi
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

now_us() { echo $(( $(date +%s%N) / 1000 )); }

# Runs the two commands (split at "--vs--") one after the other $runs times;
# prints the best wall-clock milliseconds of each, and their ratio.
compare() {
  local label=$1; shift
  local ours=() theirs=() seen=0
  for a in "$@"; do
    if [ "$a" = "--vs--" ]; then seen=1; elif [ $seen -eq 0 ]; then ours+=("$a"); else theirs+=("$a"); fi
  done
  local best_ours="" best_theirs=""
  for _ in $(seq "$runs"); do
    local start mid end
    start=$(now_us); "${ours[@]}" >/dev/null 2>&1; mid=$(now_us); "${theirs[@]}" >/dev/null 2>&1; end=$(now_us)
    local a=$((mid - start)) b=$((end - mid))
    if [ -z "$best_ours" ] || [ "$a" -lt "$best_ours" ]; then best_ours=$a; fi
    if [ -z "$best_theirs" ] || [ "$b" -lt "$best_theirs" ]; then best_theirs=$b; fi
  done
  awk -v l="$label" -v a="$best_ours" -v b="$best_theirs" \
    'BEGIN { printf "%-50s %8.2f ms %8.2f ms %8.2f\n", l, a / 1000, b / 1000, a / b }'
}

printf '%-50s %11s %11s %8s\n' "best of $runs runs" "convert" "sox" "ratio"
compare "import: 3 min 44.1 kHz stereo WAV -> 65,535 bytes" \
  "$convert" import long.wav ours.raw --vs-- \
  sox long.wav -t raw -e unsigned-integer -b 8 -c 1 -r "$rate" sox.raw trim 0 "$kept" rate -h dither
compare "export: 65,535 bytes at 64 -> 16-bit 48 kHz WAV" \
  "$convert" export sound.raw ours.wav --vs-- \
  sox -t raw -r "$rate" -e unsigned-integer -b 8 -c 1 sound.raw -b 16 sox.wav rate -h 48000
compare "export --plain: 65,535 bytes -> 8-bit WAV" \
  "$convert" export sound.raw plain.wav --plain --vs-- \
  sox -t raw -r "$rate" -e unsigned-integer -b 8 -c 1 sound.raw -e unsigned-integer -b 8 soxplain.wav
