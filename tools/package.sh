#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package as a packager would and checks it: the source and
# the binary package (dpkg-buildpackage -us -uc) from a scratch copy of the
# tree's files as they are now (what git tracks or would, so no build trees),
# then lintian --pedantic: any error or warning fails. Run as root, the build
# and lintian run as nobody: the package needs no root to build, and its fast
# tests (dh_auto_test) then run as an ordinary user, as on build machines.
# The package and its files are left in OUT-DIR (build-deb/ by default).
#   bash tools/package.sh [OUT-DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build-deb}
bash "$top/tools/install-deps.sh" package
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/zummarix" "$scratch/home" "$scratch/tmp"
(cd "$top" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$top" && tar --null --ignore-failed-read -T - -cf -) 2>/dev/null | tar -xf - -C "$scratch/zummarix"
as=(env -i PATH=/usr/bin:/bin HOME="$scratch/home" TMPDIR="$scratch/tmp" LANG=C.UTF-8
    DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}")
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$scratch"
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups "${as[@]}")
fi
start=$SECONDS
if ! (cd "$scratch/zummarix" && "${as[@]}" dpkg-buildpackage -us -uc >"$scratch/build.log" 2>&1); then
  tail -n 60 "$scratch/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed" >&2
  exit 1
fi
echo "package.sh: built in $((SECONDS - start)) s: $(cd "$scratch" && echo ./*.deb)"
grep -E '^[0-9]+% tests passed' "$scratch/build.log" | sed 's/^/package.sh: dh_auto_test: /' || true
"${as[@]}" lintian --pedantic -I -E --fail-on error,warning "$scratch"/zummarix_*.changes ||
  { echo "package.sh: lintian found errors or warnings" >&2; exit 1; }
echo "package.sh: lintian --pedantic -I -E: no error, no warning"
mkdir -p "$out"
cp "$scratch"/*.deb "$scratch"/*.changes "$scratch"/*.buildinfo "$scratch"/*.dsc "$scratch"/*.tar.* "$scratch/build.log" "$out/"
