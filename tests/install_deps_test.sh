#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# tools/install-deps.sh installs what its caller needs and no more: the
# editor's build and window for run.sh, the web tools for web.sh, everything
# for test.sh. Run against stand-ins for dpkg-query (nothing installed),
# apt-get and sudo that write down what they were asked.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
printf '#!/bin/sh\nexit 1\n' >"$stubs/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s/asked"\n' "$stubs" >"$stubs/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$stubs/sudo"
chmod 755 "$stubs"/*

installed() { # $@: install-deps.sh's arguments; sets $asked to the packages apt-get was asked to install
  rm -f "$stubs/asked"
  PATH="$stubs:$PATH" bash "$top/tools/install-deps.sh" "$@" >/dev/null || fail "install-deps.sh $* failed"
  asked=" $(grep -h '^install' "$stubs/asked" | tr '\n' ' ') "
}
has() { [[ $asked == *" $1 "* ]]; }

installed window
for p in cmake g++ libsoxr-dev libsndfile1-dev libpng-dev libsdl2-dev; do has "$p" || fail "window: no $p"; done
for p in emscripten chromium firefox-esr clang libgtest-dev libbenchmark-dev xvfb openbox; do
  has "$p" && fail "window: $p is not needed to build and open the editor"
done
installed build
for p in libsoxr-dev gettext python3; do has "$p" || fail "build: no $p"; done
has libsdl2-dev && fail "build: libsdl2-dev"
installed web
for p in emscripten node-acorn chromium firefox-esr dpkg-dev gettext python3; do has "$p" || fail "web: no $p"; done
has libsdl2-dev && fail "web: libsdl2-dev"
has --no-install-recommends || fail "web: its tools come without their recommends"
installed package
for p in cmake g++ libsndfile1-dev libsdl2-dev libgtest-dev debhelper lintian appstream; do
  has "$p" || fail "package: no $p"
done
for p in emscripten chromium clang xvfb; do has "$p" && fail "package: $p is not needed to build the package"; done
installed test
for p in libsdl2-dev libgtest-dev libbenchmark-dev clang xvfb xdotool x11-utils x11-xkb-utils openbox emscripten \
         chromium desktop-file-utils python3 debhelper lintian; do
  has "$p" || fail "test: no $p"
done
installed
has openbox && has emscripten && has libsdl2-dev || fail "no argument: not everything"
if PATH="$stubs:$PATH" bash "$top/tools/install-deps.sh" bogus 2>/dev/null; then fail "an unknown need was accepted"; fi
echo "install-deps.sh takes what each caller needs"
