#!/usr/bin/env bash
# Builds the Debian package from the tree: packaging/build-deb.sh
# The package lands in build-deb/ (BLASTGRID_DEB_BUILD chooses another build
# directory). Install it with  apt-get install ./build-deb/blastgrid_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BLASTGRID_DEB_BUILD:-$root/build-deb}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBLASTGRID_TESTS=OFF -DBLASTGRID_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/blastgrid_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/blastgrid_*.deb
