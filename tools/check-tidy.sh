#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over every C++ source that the
# build compiles, from the build's compile_commands.json (the default preset
# writes it). Any finding fails the check.
#
#   tools/check-tidy.sh [build-folder]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if ! command -v run-clang-tidy >/dev/null; then
  echo "tools/check-tidy.sh: run-clang-tidy not found (apt-get install clang-tidy)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tools/check-tidy.sh: no $build/compile_commands.json (cmake --preset default first)" >&2
  exit 2
fi
# Only the tree's own sources; generated files and third-party code stay out.
run-clang-tidy -p "$build" -j"$(nproc)" -quiet \
  "$PWD/(bench|bot|client|fuzz|launcher|protocol|replay|server|settings|tests|tools|web|webbridge)/"
