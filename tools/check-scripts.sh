#!/usr/bin/env bash
# Runs shellcheck on every shell script of the tree: the files whose first
# line starts them with sh or bash, build directories left out.
#
#   tools/check-scripts.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v shellcheck >/dev/null; then
  echo "tools/check-scripts.sh: shellcheck not found (apt-get install shellcheck)" >&2
  exit 2
fi

scripts=()
while IFS= read -r -d '' file; do
  if head -n 1 "$file" | grep -qE '^#!.*[/ ](ba)?sh( |$)'; then
    scripts+=("$file")
  fi
done < <(find . -type d \( -name .git -o -name 'build*' \) -prune -o -type f -print0)

echo "shellcheck: ${scripts[*]}"
shellcheck "${scripts[@]}"
