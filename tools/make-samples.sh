#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the three demo sounds in samples/: raw 8-bit unsigned bytes, silence at
# 128, at about the rate the default tuning plays (11,000 bytes a second).
# Needs espeak-ng and sox.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/samples"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
raw=(-r 11000 -e unsigned-integer -b 8 -c 1 -t raw)

espeak-ng -v hu -s 140 -w "$tmp/hello.wav" "Szia! Ez itt a zummarix, a hangszerkesztő."
sox "$tmp/hello.wav" "${raw[@]}" "$out/hello.raw" norm -3 dither -s

sox -n "${raw[@]}" "$out/chord.raw" synth 1.5 pluck C4 pluck E4 pluck G4 remix - norm -3 fade q 0 1.5 0.3

sox -n "${raw[@]}" "$tmp/kick.raw" synth 0.3 sine 160-45 fade q 0.002 0.3 0.25
sox -n "${raw[@]}" "$tmp/snare.raw" synth 0.15 noise fade q 0.001 0.15 0.14 gain -8
sox "${raw[@]}" "$tmp/kick.raw" "${raw[@]}" "$tmp/snare.raw" "${raw[@]}" "$out/drum.raw" norm -3
ls -l "$out"
