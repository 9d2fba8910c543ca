#!/usr/bin/env bash
# Builds the Debian package from the tree: packaging/build-deb.sh
# The package lands in build-deb/ (BLASTGRID_DEB_BUILD chooses another build
# directory). Install it with  apt-get install ./build-deb/blastgrid_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BLASTGRID_DEB_BUILD:-$root/build-deb}
# The release preset of CMakePresets.json, in the chosen build directory.
(cd "$root" && cmake --preset release -B "$build" >/dev/null)
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/blastgrid_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/blastgrid_*.deb
