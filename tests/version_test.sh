#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The version is set once, in CMakeLists.txt's project(); the Debian
# changelog's newest entry, the AppStream metainfo's newest release and
# NEWS.md's newest heading say the same, and the programs answer it.
#   version_test.sh [PROGRAM...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
version=$(sed -n 's/^project(zummarix VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || fail "CMakeLists.txt's project() sets no version"
debian=$(sed -n '1s/^zummarix (\([^)]*\)).*/\1/p' "$top/debian/changelog")
[ "$debian" = "$version" ] || fail "debian/changelog says ${debian:-nothing}, CMakeLists.txt $version"
release=$(grep -o '<release version="[^"]*"' "$top/docs/io.github.zummarix.zummarix.metainfo.xml" | head -n 1 |
  sed 's/.*"\(.*\)"/\1/')
[ "$release" = "$version" ] || fail "the metainfo's newest release is ${release:-none}, CMakeLists.txt says $version"
news=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$top/NEWS.md" | head -n 1)
[ "$news" = "$version" ] || fail "NEWS.md's newest is ${news:-none}, CMakeLists.txt says $version"
for program in "$@"; do
  answer=$("$program" --version)
  [ "$answer" = "${program##*/} $version" ] || fail "$program --version says: $answer"
done
echo "every place says $version"
