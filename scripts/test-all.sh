#!/usr/bin/env bash
# `make test`: the main build, then the main stage, then the ThreadSanitizer stage. Most tests wait
# on sockets, timers and child programs, so while a stage runs, the next stage's build runs beside
# it at the lowest priority (nice 19: it only takes what the tests leave idle) and the cores stay
# busy. Each build's output goes to <build>/test-all/ and is shown when it fails.
#   scripts/test-all.sh
# Environment (the Makefile sets them): BUILD, TSAN_BUILD, FUZZ_BUILD, CMAKE_FLAGS, TSAN_TESTS,
# BUILD_JOBS, TEST_JOBS, MAIN_TEST_JOBS.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$(dirname "$here")" || exit 2
build=${BUILD:-build}
tsan_build=${TSAN_BUILD:-build-tsan}
fuzz_build=${FUZZ_BUILD:-build-fuzz}
build_jobs=${BUILD_JOBS:-$(($(nproc) + 1))}
test_jobs=${TEST_JOBS:-$(($(nproc) * 2))}
main_test_jobs=${MAIN_TEST_JOBS:-$test_jobs}
read -r -a entries <<<"${TSAN_TESTS:-$(make -s --no-print-directory tsan-tests)}"
read -r -a cmake_flags <<<"${CMAKE_FLAGS:--DCMAKE_BUILD_TYPE=RelWithDebInfo}"

# Whole modules under ThreadSanitizer: the main build leaves their test programs out (main_stage),
# and the main stage leaves out their tests (ctest lists a program not built as <Module>_tests_NOT_BUILT).
modules=()
names=()
for e in "${entries[@]}"; do
  [[ "$e" == *.* ]] || modules+=("$e")
  names+=("${e//./\\.}")
done
skip="^($(IFS='|'; echo "${names[*]}"))\\."
if [ ${#modules[@]} -gt 0 ]; then
  skip="$skip|^($(IFS='|'; echo "${modules[*]}"))_tests_NOT_BUILT\$"
fi

logs="$build/test-all"
mkdir -p "$logs"
background=
stop() {
  if [ -n "$background" ]; then
    kill -- -"$background" 2>/dev/null || kill "$background" 2>/dev/null
    wait "$background" 2>/dev/null
  fi
  background=
}
trap stop EXIT
trap 'stop; exit 130' INT TERM

# Starts a build in the background at the lowest priority, in its own process group (so that a stop
# ends its compiles too).
start_background() {
  local log=$1
  shift
  setsid -w nice -n 19 "$@" >"$log" 2>&1 &
  background=$!
}
# Waits for the background build; its log is shown when it failed.
finish_background() {
  local what=$1 log=$2 rc
  wait "$background"
  rc=$?
  background=
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$log"
    echo "test: $what failed (exit $rc), the whole log: $log"
  fi
  return "$rc"
}

failed=()
echo "test: the main build"
cmake -S . -B "$build" -G Ninja "${cmake_flags[@]}" "-DQANVIS_TSAN_MODULES=$(IFS=';'; echo "${modules[*]}")" >/dev/null || exit 2
cmake --build "$build" -j "$build_jobs" --target main_stage || exit 2

echo "test: the main stage; the ThreadSanitizer build beside it ($logs/tsan-build.log)"
BUILD_JOBS=$build_jobs start_background "$logs/tsan-build.log" bash "$here/test-tsan.sh" --build-only "$tsan_build" "${entries[@]}"
bash "$here/ctest-costs.sh" "$build" "$here/ctest-costs.txt"
(cd "$build" && ctest --output-on-failure -j "$main_test_jobs" -E "$skip") || failed+=("the main stage")
finish_background "the ThreadSanitizer build" "$logs/tsan-build.log" || exit 2

echo "test: the ThreadSanitizer stage; the fuzz targets' build beside it ($logs/fuzz-build.log)"
FUZZ_JOBS=$build_jobs start_background "$logs/fuzz-build.log" bash "$here/fuzz.sh" --build-only "$fuzz_build"
TEST_JOBS=$test_jobs bash "$here/test-tsan.sh" --run-only "$tsan_build" "${entries[@]}" || failed+=("the ThreadSanitizer stage")
finish_background "the fuzz targets' build" "$logs/fuzz-build.log" || failed+=("the fuzz targets' build")

if [ ${#failed[@]} -gt 0 ]; then
  echo "test: failed: $(IFS=','; echo "${failed[*]}" | sed 's/,/, /g')"
  exit 1
fi
echo "test: all passed"
