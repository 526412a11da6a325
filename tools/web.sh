#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the browser version into build-web/ (index.html, zummarix.js and
# zummarix.wasm, which the audio worklet runs too) with Debian's
# emscripten, offline. Serve that folder, e.g.
#   python3 -m http.server 8000 --bind 127.0.0.1 --directory build-web
# and open http://127.0.0.1:8000/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh" web
# Debian's emscripten finds its acorn through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Its system libraries are built once into a cache; a user who may not write
# the shared one gets a cache of their own.
if [ ! -w "$(NODE_PATH=$NODE_PATH em-config CACHE)" ]; then
  export EM_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/zummarix-emscripten"
fi

# The DAC decimates through libsoxr, so the page needs it as WebAssembly: the
# same version the native build links (Debian's libsoxr-dev), from Debian's
# source package, which apt checks against the archive's signed index. Built
# once into build-web/soxr/; nothing of it enters the repository.
soxr_version=$(dpkg-query -W -f='${source:Version}' libsoxr-dev)
soxr="$top/build-web/soxr"
soxr_engines=cr32-cr64
soxr_stamp="$soxr/$soxr_version-$(sha256sum "$top/tools/soxr-wasm.patch" | cut -c1-16)-$soxr_engines.built"
if [ ! -f "$soxr_stamp" ]; then
  rm -rf "$soxr"
  bash "$top/tools/debian-source.sh" "$soxr" "libsoxr=$soxr_version"
  # Debian's patches applied, then ours for WebAssembly.
  patch -s -d "$soxr/source/libsoxr" -p1 <"$top/tools/soxr-wasm.patch"
  # Only the engines the DAC and the import use (single and double precision,
  # scalar): no SIMD (the page's WebAssembly has none), no threads, no other
  # interfaces.
  emcmake cmake -S "$soxr/source/libsoxr" -B "$soxr/cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$soxr/prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF \
    -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DWITH_CR32=ON \
    -DWITH_CR64=ON -DWITH_CR32S=OFF -DWITH_CR64S=OFF -DWITH_VR32=OFF -DWITH_PFFFT=OFF \
    -DWITH_AVFFT=OFF -DWITH_DEV_TRACE=OFF >/dev/null
  emmake cmake --build "$soxr/cmake" -j"$(nproc)" >/dev/null
  emmake cmake --install "$soxr/cmake" >/dev/null
  touch "$soxr_stamp"
fi

emcmake cmake -S "$top/host/backends/web" -B "$top/build-web/cmake" -DCMAKE_BUILD_TYPE=Release \
  -DZX_SOXR_PREFIX="$soxr/prefix" >/dev/null
cmake --build "$top/build-web/cmake" -j"$(nproc)"
# The page's icons (the tab's, and the installed app's at 2 and 4 times the
# size) are the desktop icon's (tools/make-icons.sh).
cp "$top"/docs/icons/icon-{128,256,512}.png "$top/build-web/"
ls -l "$top/build-web/index.html" "$top/build-web/zummarix.js" "$top/build-web/zummarix.wasm"
