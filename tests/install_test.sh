#!/usr/bin/env bash
# cmake --install into a scratch prefix: every file in its place, the installed
# runner works on the installed demo sounds, the manual pages format without
# a warning and the desktop entry is valid.
#   install_test.sh BUILD_DIR WITH_WINDOW(0|1)
set -euo pipefail
build=$1
with_window=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" || { cat "$prefix/install.log"; fail "cmake --install"; }

expect=(bin/zummarix-headless share/man/man1/zummarix.1 share/man/man1/zummarix-headless.1
        share/applications/zummarix.desktop share/icons/hicolor/128x128/apps/zummarix.png
        share/zummarix/samples/hello.raw share/zummarix/samples/chord.raw share/zummarix/samples/drum.raw)
[ "$with_window" = 1 ] && expect+=(bin/zummarix)
for f in "${expect[@]}"; do [ -s "$prefix/$f" ] || fail "$f not installed"; done
for b in bin/zummarix-headless bin/zummarix; do
  [ -e "$prefix/$b" ] && { [ -x "$prefix/$b" ] || fail "$b not executable"; }
done
cmp -s "$prefix/share/zummarix/samples/drum.raw" "$(dirname "$0")/../samples/drum.raw" || fail "drum.raw differs"

# The icon: a PNG of 128x128.
icon="$prefix/share/icons/hicolor/128x128/apps/zummarix.png"
[ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon is no PNG"
[ "$(head -c 24 "$icon" | tail -c 8 | od -An -tx1 | tr -d ' \n')" = 0000008000000080 ] || fail "the icon is not 128x128"

# The installed runner on the installed sounds, from an unrelated directory.
work="$prefix/work"
mkdir "$work"
cd "$work"
status=0
printf 'Space snap:main' | "$prefix/bin/zummarix-headless" --keys - --snap-dir . --png \
  "$prefix/share/zummarix/samples/hello.raw" >out.txt 2>err.txt || status=$?
[ "$status" -eq 3 ] || fail "the installed runner ended with $status: $(cat err.txt)"
[ -s main.png ] || fail "no snapshot from the installed runner"

if command -v groff >/dev/null; then
  for page in zummarix.1 zummarix-headless.1; do
    warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/zummarix.desktop" || fail "desktop entry"
fi
echo "installed and working in $prefix"
