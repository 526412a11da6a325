#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Times zummarix-convert against sox doing the same conversions, in the same
# run on the same files, each run of ours followed by one of sox's so that
# both meet the same load:
# - import: a three-minute 44.1 kHz stereo WAV to 65,535 bytes at tuning 64
#   (only the part kept needs resampling);
# - export: those 65,535 bytes to a 16-bit 48 kHz WAV (sox resamples the
#   bytes to 48 kHz; the converter plays them through the emulated DAC);
# - export --plain: the bytes as an 8-bit WAV at their byte rate (sox copies
#   them into a WAV header);
# - both exports again onto the standard output, where no sync is due.
# Prints the median and best wall-clock time of each and the ratio of the
# medians (converter / sox: 1 or less means as fast as sox or faster). Installs sox through apt if it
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

# Microseconds from bash itself: no process started around what is timed.

# Runs the two commands (split at "--vs--") one after the other $runs times;
# prints the median and the best wall-clock milliseconds of each, and the
# ratio of the medians (the load of a shared machine moves the best the most).
compare() {
  local label=$1; shift
  local ours=() theirs=() seen=0
  for a in "$@"; do
    if [ "$a" = "--vs--" ]; then seen=1; elif [ $seen -eq 0 ]; then ours+=("$a"); else theirs+=("$a"); fi
  done
  local times_ours="" times_theirs=""
  for _ in $(seq "$runs"); do
    local start mid end
    start=${EPOCHREALTIME/./}; "${ours[@]}" >/dev/null 2>&1; mid=${EPOCHREALTIME/./}
    "${theirs[@]}" >/dev/null 2>&1; end=${EPOCHREALTIME/./}
    times_ours+="$((mid - start)) "
    times_theirs+="$((end - mid)) "
  done
  local a b
  a=$(echo $times_ours | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END { printf "%d %d", t[int((NR + 1) / 2)], t[1] }')
  b=$(echo $times_theirs | tr ' ' '\n' | sort -n | awk '{ t[NR] = $1 } END { printf "%d %d", t[int((NR + 1) / 2)], t[1] }')
  awk -v l="$label" -v a="$a" -v b="$b" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    printf "%-50s %8.2f %7.2f %8.2f %7.2f %6.2f\n", l, x[1] / 1000, x[2] / 1000, y[1] / 1000, y[2] / 1000, x[1] / y[1]
  }'
}

printf '%-50s %16s %16s %6s\n' "$runs runs, ms: median best" "convert" "sox" "ratio"
printf 'load %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
compare "import: 3 min 44.1 kHz stereo WAV -> 65,535 bytes" \
  "$convert" import long.wav ours.raw --vs-- \
  sox long.wav -t raw -e unsigned-integer -b 8 -c 1 -r "$rate" sox.raw trim 0 "$kept" rate -h dither
compare "export: 65,535 bytes at 64 -> 16-bit 48 kHz WAV" \
  "$convert" export sound.raw ours.wav --vs-- \
  sox -t raw -r "$rate" -e unsigned-integer -b 8 -c 1 sound.raw -b 16 sox.wav rate -h 48000
compare "export --plain: 65,535 bytes -> 8-bit WAV" \
  "$convert" export sound.raw plain.wav --plain --vs-- \
  sox -t raw -r "$rate" -e unsigned-integer -b 8 -c 1 sound.raw -e unsigned-integer -b 8 soxplain.wav
# The same two onto the standard output: no file to sync, which the converter
# does twice for a file (the file and its folder) and sox not at all.
compare "export to stdout (no syncs)" \
  "$convert" export sound.raw - --vs-- \
  sox -t raw -r "$rate" -e unsigned-integer -b 8 -c 1 sound.raw -b 16 -t wav - rate -h 48000
compare "export --plain to stdout (no syncs)" \
  "$convert" export sound.raw - --plain --vs-- \
  sox -t raw -r "$rate" -e unsigned-integer -b 8 -c 1 sound.raw -e unsigned-integer -b 8 -t wav -
