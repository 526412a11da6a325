#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Measures the real window on a virtual X display, beside a bare SDL2 program
# (tests/window_minimal) in the same run: key press to shown frame, wake-ups
# while the program waits for a key (its threads' voluntary context switches),
# CPU while waiting, and the editor's memory in use.
#   bash tools/measure-window.sh [build-dir] [presses]
# Needs a build with tests/window_probe and tests/window_minimal (X11 and
# XTest development files).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
presses=${2:-300}
work=$(mktemp -d)
xvfb_pid="" program_pid="" minimal_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$minimal_pid" ] && kill "$minimal_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 2>"$work/xvfb.err" &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

# The window once it is mapped: focusing one that is not yet viewable is an
# X error (BadMatch).
mapped_window() { # $1: the title; $2: the process that must still run
  local window=""
  for _ in $(seq 400); do
    window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$window" ] && break
    kill -0 "$2" 2>/dev/null || { echo "$1 ended before its window showed" >&2; return 1; }
    sleep 0.05
  done
  [ -n "$window" ] || { echo "no window $1" >&2; return 1; }
  xdotool windowfocus --sync "$window"
  echo "$window"
}

wake_ups() { # $1: process; prints wake-ups a second over 10 s and the CPU used meanwhile
  local pid=$1 hz
  hz=$(getconf CLK_TCK)
  switches() { cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s }'; }
  cpu() { awk -v hz="$hz" '{ print ($14 + $15) / hz }' "/proc/$pid/stat"; }
  sleep 1
  local s0 c0 s1 c1
  s0=$(switches); c0=$(cpu)
  sleep 10
  s1=$(switches); c1=$(cpu)
  awk -v a="$s0" -v b="$s1" -v c="$c0" -v d="$c1" \
    'BEGIN { printf "%.1f wake-ups a second, CPU %.2f%% of one core", (b - a) / 10, (d - c) * 10 }'
}

cp "$top"/samples/*.raw "$work/"
(cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null exec "$build/zummarix" hello.raw chord.raw drum.raw \
  >/dev/null 2>"$work/program.err") &
program_pid=$!
window=$(mapped_window ZUMMARIX "$program_pid")
xdotool key space  # the main screen, once the title's animation has run
sleep 6

echo "key press (Enter) to the changed frame, the editor on its main screen:"
"$build/tests/window_probe" latency "$window" "$presses"
echo "waiting on the main screen: $(wake_ups "$program_pid")"
xdotool key 2      # Volume's edit view
sleep 1
echo "waiting in the Volume view: $(wake_ups "$program_pid")"
xdotool key Escape 1 2
sleep 1
echo "waiting in the File menu's save field: $(wake_ups "$program_pid")"
grep -E '^(VmRSS|VmHWM|RssAnon|RssFile)' "/proc/$program_pid/status" | tr -s ' \t' ' '
grep -E '^(Pss|Private_Dirty):' "/proc/$program_pid/smaps_rollup" | tr -s ' \t' ' '
kill "$program_pid"
program_pid=""

"$build/tests/window_minimal" >/dev/null 2>"$work/minimal.err" &
minimal_pid=$!
window=$(mapped_window MINIMAL "$minimal_pid")
sleep 1
echo "key press (Enter) to the changed frame, a bare SDL2 program:"
"$build/tests/window_probe" latency "$window" "$presses"
echo "a bare SDL2 program waiting for an event: $(wake_ups "$minimal_pid")"
