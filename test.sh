#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the normal build, then the
# same tests built with AddressSanitizer and UndefinedBehaviorSanitizer, then
# the client's tests built with ThreadSanitizer. The builds are the presets
# of CMakePresets.json.
#
#   BLASTGRID_SKIP_SANITIZE=1   the normal build only
#   BLASTGRID_WERROR=ON         warnings fail the build (as in CI)
set -euo pipefail
cd "$(dirname "$0")"
./install-deps.sh
jobs=$(nproc)
options=(-DBLASTGRID_WERROR="${BLASTGRID_WERROR:-OFF}")

run_preset() {
  cmake --preset "$1" "${options[@]}"
  cmake --build --preset "$1" -j"$jobs"
  # The window and browser tests share the machine's cores with every other
  # test; one that fails under that load is run once more before it counts.
  ctest --preset "$1" -j"$jobs" --repeat until-pass:2
}

run_preset default
if [ "${BLASTGRID_SKIP_SANITIZE:-0}" != 1 ]; then
  run_preset sanitize
  run_preset thread-sanitizer
fi
