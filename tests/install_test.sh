#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# cmake --install into a scratch prefix: every file in its place, the installed
# runner works on the installed demo sounds, the launcher starts the program
# where a DOS user would have, the manual pages format without a warning and
# the desktop entry is valid.
#   install_test.sh BUILD_DIR WITH_WINDOW(0|1)
set -euo pipefail
build=$1
with_window=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
id=io.github.zummarix.zummarix # the desktop entry's, the icons' and the metainfo's name

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" || { cat "$prefix/install.log"; fail "cmake --install"; }

expect=(bin/zummarix-headless bin/zummarix-convert share/man/man1/zummarix.1 share/man/man1/zummarix-headless.1
        share/man/man1/zummarix-convert.1
        share/applications/$id.desktop share/metainfo/$id.metainfo.xml
        share/zummarix/samples/hello.raw share/zummarix/samples/chord.raw share/zummarix/samples/drum.raw)
[ "$with_window" = 1 ] && expect+=(bin/zummarix bin/zummarix-launch share/man/man1/zummarix-launch.1)
for f in "${expect[@]}"; do [ -s "$prefix/$f" ] || fail "$f not installed"; done
for b in bin/zummarix-headless bin/zummarix-convert bin/zummarix bin/zummarix-launch; do
  [ -e "$prefix/$b" ] && { [ -x "$prefix/$b" ] || fail "$b not executable"; }
done
cmp -s "$prefix/share/zummarix/samples/drum.raw" "$(dirname "$0")/../samples/drum.raw" || fail "drum.raw differs"

# The icons: a PNG at each size a desktop asks for, of that size.
for size in 16 22 24 32 48 64 128 256 512; do
  icon="$prefix/share/icons/hicolor/${size}x$size/apps/$id.png"
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon of $size is no PNG"
  [ "$(head -c 24 "$icon" | tail -c 8 | od -An -tu1 | awk '{ print $1 * 2^24 + $2 * 2^16 + $3 * 256 + $4 "x" $5 * 2^24 + $6 * 2^16 + $7 * 256 + $8 }')" = "${size}x$size" ] ||
    fail "the icon of $size is not ${size}x$size"
done

# The installed runner on the installed sounds, from an unrelated directory.
work="$prefix/work"
mkdir "$work"
cd "$work"
status=0
printf 'Space snap:main' | "$prefix/bin/zummarix-headless" --keys - --snap-dir . --png \
  "$prefix/share/zummarix/samples/hello.raw" >out.txt 2>err.txt || status=$?
[ "$status" -eq 3 ] || fail "the installed runner ended with $status: $(cat err.txt)"
[ -s main.png ] || fail "no snapshot from the installed runner"

# The launcher, as an ordinary user with a home of their own: the program in
# its place is a stand-in that writes down where it was started and with what.
if [ "$with_window" = 1 ]; then
  chmod 755 "$prefix"
  home="$prefix/home"
  mkdir -p "$home"
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$home"
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  fi
  mv "$prefix/bin/zummarix" "$prefix/zummarix.real"
  printf '#!/bin/sh\n{ pwd; for a do printf "[%%s]" "$a"; done; echo; } >>"$HOME/started"\n' >"$prefix/bin/zummarix"
  chmod 755 "$prefix/bin/zummarix"
  launch() { # $1: the folder to start from; the rest: the launcher's arguments
    local from=$1
    shift
    rm -f "$home/started"
    (cd "$from" && "${as_user[@]}" env -i HOME="$home" PATH=/usr/bin:/bin ${XDG:+XDG_DATA_HOME=$XDG} \
      "$prefix/bin/zummarix-launch" "$@") || fail "the launcher ended with $?"
    started=$(cat "$home/started")
  }
  samples="$prefix/share/zummarix/samples"
  demos=(hello.raw chord.raw drum.raw)

  # From the menu: the user's own folder, made with the demo sounds in it.
  XDG="" launch /
  own="$home/.local/share/zummarix"
  [ "$started" = "$own"$'\n'"[--][hello.raw][chord.raw][drum.raw]" ] || fail "menu launch: $started"
  for d in "${demos[@]}"; do cmp -s "$own/$d" "$samples/$d" || fail "menu launch: $d not copied"; done
  # Only once: what the user did to them there stays.
  printf 'mine' >"$own/hello.raw"
  rm "$own/chord.raw"
  XDG="" launch /
  [ "$(cat "$own/hello.raw")" = mine ] && [ ! -e "$own/chord.raw" ] || fail "the demo sounds were put there again"
  [ "$started" = "$own"$'\n'"[--][hello.raw][chord.raw][drum.raw]" ] || fail "second menu launch: $started"
  # XDG_DATA_HOME, when set, holds it (a relative one is not to be used).
  XDG="$home/data" launch /
  [ "$started" = "$home/data/zummarix"$'\n'"[--][hello.raw][chord.raw][drum.raw]" ] || fail "XDG_DATA_HOME: $started"
  XDG="data" launch "$home"
  [ "$started" = "$own"$'\n'"[--][hello.raw][chord.raw][drum.raw]" ] || fail "relative XDG_DATA_HOME: $started"

  # Files from a file manager: into their folder, short names; a file of
  # another folder keeps its full name, a name like an option stays a name.
  mkdir -p "$home/snd/sub/deeper" "$home/my sounds"
  XDG="" launch / "$home/snd/drum.raw" "$home/snd/sub/x.raw" "$home/snd/-h"
  [ "$started" = "$home/snd"$'\n'"[--][drum.raw][$home/snd/sub/x.raw][-h]" ] || fail "absolute names: $started"
  XDG="" launch "$home/snd" sub/deeper/hello.raw ../snd/sub/deeper/chord.raw
  [ "$started" = "$home/snd/sub/deeper"$'\n'"[--][hello.raw][chord.raw]" ] ||
    fail "relative names: $started"
  XDG="" launch / "$home/my sounds/a b.raw"
  [ "$started" = "$home/my sounds"$'\n'"[--][a b.raw]" ] || fail "a name with spaces: $started"
  XDG="" launch / /drum.raw
  [ "$started" = "/"$'\n'"[--][drum.raw]" ] || fail "a file in /: $started"
  mv "$prefix/zummarix.real" "$prefix/bin/zummarix"
fi

if command -v groff >/dev/null; then
  for page in zummarix.1 zummarix-headless.1 zummarix-convert.1 zummarix-launch.1; do
    [ -e "$prefix/share/man/man1/$page" ] || continue
    warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
fi
# The metainfo's screenshots are the tree's own, under the id's address.
grep -o '<image>[^<]*</image>' "$prefix/share/metainfo/$id.metainfo.xml" | sed 's|<image>https://zummarix.github.io/zummarix/||; s|</image>||' |
  while read -r shot; do [ -s "$(dirname "$0")/../$shot" ] || fail "the metainfo shows $shot, which the tree lacks"; done
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --pedantic --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$prefix/appstream.log" 2>&1 ||
    { cat "$prefix/appstream.log"; fail "the AppStream metainfo"; }
fi
grep -qx 'Exec=zummarix-launch %F' "$prefix/share/applications/$id.desktop" || fail "the desktop entry runs no launcher"
echo "installed and working in $prefix"
