#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Fetches Debian's source packages, each NAME=VERSION, through the apt the
# machine is set up with (its mirror, its release; its proxy comes with apt's
# own configuration), checked against the archive's signed index, and unpacks
# each with Debian's patches applied into DIR/source/NAME. apt's index and
# cache for it live in DIR/apt: the system's apt is left as it was.
#   bash tools/debian-source.sh DIR NAME=VERSION...
set -euo pipefail
dir=$1
shift
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/download" "$dir/source"
# The source entries of the Debian archives apt knows of.
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Origin: Debian' 'Created-By: Packages' |
  sort -u | awk '{ key = $1 " " $2; if (!(key in parts)) order[n++] = key; parts[key] = parts[key] " " $3 }
    END { for (i = 0; i < n; i++) { split(order[i], k, " ")
            printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:%s\n", k[1], k[2], parts[order[i]]
            printf "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n" } }' \
  >"$dir/apt/debian-src.sources"
if [ ! -s "$dir/apt/debian-src.sources" ]; then
  echo "debian-source.sh: apt knows of no Debian archive here; apt-get update fetches what it needs to tell" >&2
  exit 1
fi
apt_here=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$dir/apt"
          -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache"
          -o "APT::Sandbox::User=$(id -un)")
apt-get "${apt_here[@]}" -qq update
(cd "$dir/download" && apt-get "${apt_here[@]}" -qq source --download-only "$@")
# (dpkg-source warns that it cannot check the uploader's signature: apt has
# checked the files.)
for s in "$@"; do
  name=${s%%=*} version=${s#*=}
  dpkg-source -x "$dir/download/${name}_${version#*:}.dsc" "$dir/source/$name" >/dev/null 2>&1
done
