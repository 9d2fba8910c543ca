#!/usr/bin/env bash
# Installs a build tree into a scratch root and smoke-tests it there:
#   packaging/install-check.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/root/usr" >"$work/install.log"
exec "$(dirname "$0")/smoke-test.sh" "$work/root"
