#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs, through apt, what the caller needs and is missing:
#   install-deps.sh build    the programs' build (headless runner, converter)
#   install-deps.sh window   that and the window's libraries (tools/run.sh)
#   install-deps.sh web      the browser version's tools (tools/web.sh)
#   install-deps.sh package  the Debian package's build and checks (debian/, lintian)
#   install-deps.sh test     everything the tests use (tools/test.sh)
# Several may be given; with none, everything.
set -euo pipefail
# gettext and python3: the build checks the catalogues of po/ and makes tables of them.
build=(cmake make g++ pkg-config libsndfile1-dev libsoxr-dev libpng-dev gettext python3)
window=(libsdl2-dev libx11-dev)
# The tests: the test libraries, clang for the fuzzing, the virtual display
# and its tools for the window tests (a small window manager among them),
# desktop-file-utils for the installed desktop entry, python3 for the check of
# the key tables.
test=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xdotool x11-apps x11-utils x11-xkb-utils openbox
      libxtst-dev desktop-file-utils python3)
# The browser version and its checks (dpkg-dev unpacks the source of libsoxr
# for it); without their recommends, which would bring desktop services along.
web=(cmake make emscripten node-acorn chromium firefox-esr dpkg-dev gettext python3)

# The Debian package: debhelper and the tests' libraries besides the window's
# build, lintian and the AppStream validator for its checks.
package=(debhelper dpkg-dev libgtest-dev lintian appstream)

[ $# -eq 0 ] && set -- test
needed=() web_needed=()
for what in "$@"; do
  case $what in
    build) needed+=("${build[@]}") ;;
    window) needed+=("${build[@]}" "${window[@]}") ;;
    web) web_needed+=("${web[@]}") ;;
    package) needed+=("${build[@]}" "${window[@]}" "${package[@]}") ;;
    test) needed+=("${build[@]}" "${window[@]}" "${test[@]}" "${package[@]}"); web_needed+=("${web[@]}") ;;
    *) echo "install-deps.sh: build, window, web, package or test, not $what" >&2; exit 2 ;;
  esac
done

missing_of() { # the packages named that are not installed
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done | sort -u
}
mapfile -t missing < <(missing_of "${needed[@]}")
mapfile -t web_missing < <(missing_of "${web_needed[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#web_missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]} ${web_missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
[ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
[ ${#web_missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${web_missing[@]}"
