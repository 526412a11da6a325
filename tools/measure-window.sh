#!/usr/bin/env bash
# Measures the real window on a virtual X display: key press to shown frame,
# CPU while the program waits on the main screen, and memory in use.
#   bash tools/measure-window.sh [build-dir] [presses]
# Needs a build with tests/window_probe (X11 and XTest development files).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
presses=${2:-300}
work=$(mktemp -d)
xvfb_pid="" program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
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

cp "$top"/samples/*.raw "$work/"
(cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null exec "$build/zummarix" hello.raw chord.raw drum.raw \
  >/dev/null 2>"$work/program.err") &
program_pid=$!
window=""
for _ in $(seq 200); do
  window=$(xdotool search --name '^ZUMMARIX$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { echo "no window" >&2; exit 1; }
xdotool windowfocus "$window"
sleep 5            # the title's animation
xdotool key space  # the main screen
sleep 1

cpu_seconds() { # user + system time of the program so far
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$program_pid/stat"
}

echo "key press (Enter) to the changed frame in the window:"
"$build/tests/window_probe" latency "$window" "$presses"

idle_cpu() { # $1: where the program waits
  sleep 1
  local before after
  before=$(cpu_seconds)
  sleep 10
  after=$(cpu_seconds)
  awk -v a="$before" -v b="$after" -v w="$1" 'BEGIN { printf "idle CPU %s: %.2f%% of one core over 10 s\n", w, (b - a) * 10 }'
}
idle_cpu "on the main screen"
xdotool key 2      # Volume's edit view, once it is built
idle_cpu "after key 2 (the Volume view)"
xdotool key Escape 1 2
idle_cpu "in the File menu's save field"

grep -E '^(VmRSS|VmHWM|RssAnon|RssFile)' "/proc/$program_pid/status" | tr -s ' \t' ' '
grep -E '^(Pss|Private_Dirty):' "/proc/$program_pid/smaps_rollup" | tr -s ' \t' ' '
