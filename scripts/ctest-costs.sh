#!/usr/bin/env bash
# Gives a build folder that has never run its tests the test times kept in the repository, so that
# ctest starts the longest tests first (it reads them from Testing/Temporary/CTestCostData.txt).
# A folder that has run its tests keeps its own times.
#   scripts/ctest-costs.sh <build-folder> <kept-times>
set -euo pipefail
build=$1
kept=$2
target="$build/Testing/Temporary/CTestCostData.txt"
[ -f "$target" ] && exit 0
[ -f "$kept" ] || exit 0
mkdir -p "$(dirname "$target")"
cp "$kept" "$target"
