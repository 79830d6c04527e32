#!/usr/bin/env bash
# Builds the thread-heavy modules' tests with ThreadSanitizer and runs them.
#   scripts/test-tsan.sh [--build-only | --run-only] [build-folder] [Module or Module.Suite...]
# --build-only: only builds them (scripts/sweep.sh runs them itself); --run-only: only runs them,
# built before (scripts/test-all.sh).
set -euo pipefail
buildOnly=0
runOnly=0
if [ "${1:-}" = "--build-only" ]; then
  buildOnly=1
  shift
elif [ "${1:-}" = "--run-only" ]; then
  runOnly=1
  shift
fi
build=${1:-build-tsan}
shift || true
modules=("$@")
# -O1 and line tables: this build only runs the tests, and its reports still name file and line.
[ "$runOnly" = 1 ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DQANVIS_TSAN=ON -DQANVIS_BUILD_BENCH=OFF >/dev/null
available=$(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*_tests\):.*/\1/p')
# An entry is a module (all its tests) or Module.Suite (that suite of the module's tests only).
targets=()
names=()
for m in "${modules[@]}"; do
  module=${m%%.*}
  if grep -qx "${module}_tests" <<<"$available"; then
    grep -qx "${module}_tests" < <(printf '%s\n' "${targets[@]}") || targets+=("${module}_tests")
    names+=("$m")
  fi
done
[ ${#targets[@]} -eq 0 ] && { echo "test-tsan: nothing to run"; exit 0; }
[ "$runOnly" = 1 ] || cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"
[ "$buildOnly" = 1 ] && exit 0
. "$(dirname "$0")/tsan-names.sh"
regex=$(tsan_pattern "${names[@]}")
supp="$(cd "$(dirname "$0")" && pwd)/tsan.supp"
bash "$(dirname "$0")/ctest-costs.sh" "$build" "$(dirname "$0")/ctest-costs-tsan.txt"
cd "$build"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$supp" ctest --output-on-failure -j "${TEST_JOBS:-$(nproc)}" -R "$regex"
