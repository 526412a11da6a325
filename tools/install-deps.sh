#!/usr/bin/env bash
# Installs, through apt, whatever the build and the tests need and is missing.
set -euo pipefail
needed=(cmake make g++ pkg-config libsdl2-dev libgtest-dev libbenchmark-dev libsoxr-dev)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
