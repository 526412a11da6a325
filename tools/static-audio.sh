#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds static copies of the audio libraries the converter links (libsndfile
# with its MP3 libraries mpg123 and LAME, and libsoxr) into build-static/, from
# Debian's source packages of the very versions installed, which apt checks
# against the archive's signed index. A run of the converter is a few
# milliseconds, and loading those libraries and the eight more they bring took
# about one of them; linked in, they cost next to nothing. The build links them
# when build-static/prefix/versions names the versions installed, and the
# shared ones otherwise. Built once; nothing of it enters the repository.
#   bash tools/static-audio.sh [jobs]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-$(nproc)}
bash "$top/tools/install-deps.sh" static
here="$top/build-static"
prefix="$here/prefix"

# The packages whose libraries the shared converter loads, each as its source
# package of the installed version.
packages=(libsndfile1 libsoxr0 libmpg123-0 libmp3lame0)
sources=()
for p in "${packages[@]}"; do
  sources+=("$(dpkg-query -W -f='${source:Package}=${source:Version}' "$p")")
done
versions="${sources[*]}"
script=$(sha256sum "$0" | cut -c1-16)
if [ "$(cat "$prefix/versions" 2>/dev/null)" = "$versions" ] && [ "$(cat "$prefix/script" 2>/dev/null)" = "$script" ]; then
  exit 0
fi
rm -rf "$here"
bash "$top/tools/debian-source.sh" "$here" "${sources[@]}"

# Debian's own flags (hardened, as its packages are), position-independent as
# the converter is.
CFLAGS="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS) -fPIC"
CPPFLAGS=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
export CFLAGS CPPFLAGS
log="$here/build.log"
echo "static-audio.sh: building libmp3lame, libmpg123, libsoxr and libsndfile (log: $log)" >&2
# LAME: only the library's encoder, which is what libsndfile calls.
(cd "$here/source/lame" && ./configure --prefix="$prefix" --enable-static --disable-shared --disable-frontend \
  --disable-decoder --disable-rpath && make -j"$jobs" && make install) >>"$log" 2>&1
# mpg123: only the decoding library, with its run-time choice of the CPU's code.
(cd "$here/source/mpg123" && ./configure --prefix="$prefix" --enable-static --disable-shared \
  --disable-components --enable-libmpg123 --enable-lfs-alias --with-audio=dummy &&
  make -j"$jobs" && make install) >>"$log" 2>&1
# libsoxr: without OpenMP, which it would use only across channels (the DAC's
# output is mono) and whose runtime would start with every run.
cmake -S "$here/source/libsoxr" -B "$here/cmake/soxr" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF >>"$log" 2>&1
cmake --build "$here/cmake/soxr" -j"$jobs" >>"$log" 2>&1
cmake --install "$here/cmake/soxr" >>"$log" 2>&1
# libsndfile: every codec Debian's has (FLAC, Vorbis, Opus from Debian's own
# static libraries, MP3 from the two above).
cmake -S "$here/source/libsndfile" -B "$here/cmake/sndfile" -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF \
  -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON >>"$log" 2>&1
if ! grep -q "ENABLE_MPEG, enable MPEG" "$log" || ! grep -q "ENABLE_EXTERNAL_LIBS, enable FLAC" "$log"; then
  echo "static-audio.sh: libsndfile would lack codecs Debian's has (see $log)" >&2
  exit 1
fi
cmake --build "$here/cmake/sndfile" -j"$jobs" >>"$log" 2>&1
cmake --install "$here/cmake/sndfile" >>"$log" 2>&1
echo "$script" >"$prefix/script"
echo "$versions" >"$prefix/versions"
echo "static-audio.sh: built into $prefix (a build configured before links them once cmake runs again)" >&2
