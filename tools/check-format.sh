#!/usr/bin/env bash
# Checks that every C++ source of the tree is formatted as .clang-format
# says; with --fix, formats them in place instead.
#
#   tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

mode=(--dry-run --Werror)
if [ "${1:-}" = --fix ]; then
  mode=(-i)
elif [ $# -gt 0 ]; then
  echo "usage: tools/check-format.sh [--fix]" >&2
  exit 2
fi
if ! command -v clang-format >/dev/null; then
  echo "tools/check-format.sh: clang-format not found (apt-get install clang-format)" >&2
  exit 2
fi

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --style=file "${mode[@]}" "${sources[@]}"
