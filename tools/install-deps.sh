#!/usr/bin/env bash
# Installs, through apt, whatever the build and the tests need and is missing.
set -euo pipefail
needed=(cmake make g++ pkg-config libsdl2-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
        libsndfile1-dev libsoxr-dev libpng-dev xvfb xdotool x11-apps x11-utils x11-xkb-utils openbox libx11-dev libxtst-dev
        desktop-file-utils)
# The browser version and its checks (tools/web.sh; dpkg-dev unpacks the
# source of libsoxr for it); without their recommends,
# which would bring desktop services along.
web_needed=(emscripten node-acorn chromium dpkg-dev)
missing=()
web_missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${web_needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || web_missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ ${#web_missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]} ${web_missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
[ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
[ ${#web_missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${web_missing[@]}"
