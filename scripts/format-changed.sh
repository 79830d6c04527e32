#!/usr/bin/env bash
# Applies .clang-format to the C++ files that differ from the given base (default main): the
# branch's commits and what is not committed yet. Installs clang-format when it is missing.
set -euo pipefail
base=${1:-main}
cd "$(git rev-parse --show-toplevel)"
command -v clang-format >/dev/null || bash scripts/install-deps.sh clang-format
files=()
while IFS= read -r f; do
  [ -f "$f" ] && files+=("$f")
done < <({ git diff --name-only --diff-filter=d "$(git merge-base "$base" HEAD)"; git ls-files --others --exclude-standard; } \
         | grep -E '\.(cpp|h|hpp|cc)$' | sort -u)
[ ${#files[@]} -eq 0 ] && { echo "format: no changed C++ files"; exit 0; }
clang-format -i "${files[@]}"
echo "format: ${#files[@]} file(s) formatted"
