#!/usr/bin/env bash
# `make test`: the main build, then the main stage, then the ThreadSanitizer stage. The main
# stage's tests mostly wait on sockets, timers and child programs (about 0.8 of two cores busy),
# so the fuzz targets' build and the ThreadSanitizer build run beside it at the lowest priority
# (nice 19: they take only what the tests leave idle); the ThreadSanitizer stage keeps the cores
# busy by itself. The builds' output goes to <build>/test-all/ and is shown when one fails.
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
    kill -- -"$background" 2>/dev/null
    wait "$background" 2>/dev/null
  fi
  background=
}
trap stop EXIT
trap 'stop; exit 130' INT TERM

failed=()
echo "test: the main build"
cmake -S . -B "$build" -G Ninja "${cmake_flags[@]}" "-DQANVIS_TSAN_MODULES=$(IFS=';'; echo "${modules[*]}")" >/dev/null || exit 2
cmake --build "$build" -j "$build_jobs" --target main_stage || exit 2

# The fuzz targets' build, then the ThreadSanitizer build, one after the other in the background
# at the lowest priority and in a process group of their own (a stop ends their compiles too). The
# chain writes each build's exit status to a pipe as it ends; that is what the stages wait on, and
# the pipe's end (the chain gone) ends the wait too.
pipe="$logs/builds-done"
rm -f "$pipe"
mkfifo "$pipe" || exit 2
exec 4<>"$pipe" 3<"$pipe"
rm -f "$pipe"
BUILD_JOBS=$build_jobs FUZZ_JOBS=$build_jobs setsid -w nice -n 19 bash -c '
  here=$1 tsan=$2 fuzz=$3 logs=$4
  shift 4
  bash "$here/fuzz.sh" --build-only "$fuzz" >"$logs/fuzz-build.log" 2>&1 4>&-
  echo $? >&4
  bash "$here/test-tsan.sh" --build-only "$tsan" "$@" >"$logs/tsan-build.log" 2>&1 4>&-
  echo $? >&4' chain "$here" "$tsan_build" "$fuzz_build" "$logs" "${entries[@]}" 3<&- &
background=$!
exec 4>&-

# Reads the next build's exit status; its log is shown when it failed.
built() {
  local what=$1 log=$2 rc
  read -r rc <&3 || rc="none (the builds ended early)"
  if [ "$rc" != 0 ]; then
    tail -n 60 "$log"
    echo "test: $what failed (exit $rc), the whole log: $log"
    return 1
  fi
}

echo "test: the main stage; the fuzz and ThreadSanitizer builds beside it ($logs/)"
bash "$here/ctest-costs.sh" "$build" "$here/ctest-costs.txt"
(cd "$build" && ctest --output-on-failure -j "$main_test_jobs" -E "$skip") 3<&- || failed+=("the main stage")
# What is left of the builds then runs alone: nothing competes with the ThreadSanitizer stage,
# which keeps both cores busy by itself.
built "the fuzz targets' build" "$logs/fuzz-build.log" || failed+=("the fuzz targets' build")
built "the ThreadSanitizer build" "$logs/tsan-build.log" || exit 2
wait "$background"
background=
exec 3<&-

echo "test: the ThreadSanitizer stage"
TEST_JOBS=$test_jobs bash "$here/test-tsan.sh" --run-only "$tsan_build" "${entries[@]}" || failed+=("the ThreadSanitizer stage")

if [ ${#failed[@]} -gt 0 ]; then
  echo "test: failed: $(IFS=','; echo "${failed[*]}" | sed 's/,/, /g')"
  exit 1
fi
echo "test: all passed"
