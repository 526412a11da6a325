#!/usr/bin/env bash
# Builds the browser version into build-web/ (index.html, zummarix.js,
# zummarix.wasm) with Debian's emscripten, offline. Serve that folder, e.g.
#   python3 -m http.server 8000 --bind 127.0.0.1 --directory build-web
# and open http://127.0.0.1:8000/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh"
# Debian's emscripten finds its acorn through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Its system libraries are built once into a cache; a user who may not write
# the shared one gets a cache of their own.
if [ ! -w "$(NODE_PATH=$NODE_PATH em-config CACHE)" ]; then
  export EM_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/zummarix-emscripten"
fi
emcmake cmake -S "$top/platform/web" -B "$top/build-web/cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build-web/cmake" -j"$(nproc)"
ls -l "$top/build-web/index.html" "$top/build-web/zummarix.js" "$top/build-web/zummarix.wasm"
