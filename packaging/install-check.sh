#!/usr/bin/env bash
# Installs a build tree into a scratch root and smoke-tests it there:
#   packaging/install-check.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/root/usr" >"$work/install.log"
# Files that name installed paths follow the prefix given to --install, not
# the one the tree was configured with.
for unit in blastgridserver.service blastgridserver@.service; do
  grep -q "^ExecStart=$work/root/usr/games/blastgridserver " "$work/root/usr/lib/systemd/system/$unit" ||
    { echo "install check FAILED: $unit does not start $work/root/usr/games/blastgridserver" >&2; exit 1; }
done
grep -q "^ExecStart=$work/root/usr/games/blastgrid --announce " "$work/root/usr/lib/systemd/system/blastgrid-announce@.service" ||
  { echo "install check FAILED: the announcer unit does not name $work/root/usr/games/blastgrid" >&2; exit 1; }
exec "$(dirname "$0")/smoke-test.sh" "$work/root"
