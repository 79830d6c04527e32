#!/usr/bin/env bash
# `make test`: the main build, then the main stage, then the ThreadSanitizer stage. The main
# stage's tests mostly wait on sockets, timers and child programs (about 0.8 of two cores busy),
# so the fuzz targets' build and the ThreadSanitizer build run beside it at the lowest priority
# (nice 19: they take only what the tests leave idle); the ThreadSanitizer stage keeps the cores
# busy by itself. The builds' output goes to <build>/test-all/ and is shown when one fails; the
# summary names every build and stage that failed. SIGINT or SIGTERM ends the stage that runs and
# the builds beside it at once, with everything they started.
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
# The flags are words as a shell would split them (quotes and backslashes hold a word together),
# parsed by xargs: nothing in them is run or expanded.
if ! mapfile -d '' -t cmake_flags < <(xargs -r printf '%s\0' <<<"${CMAKE_FLAGS:--DCMAKE_BUILD_TYPE=RelWithDebInfo}") ||
  ! wait $!; then
  echo "test: CMAKE_FLAGS cannot be split into words: ${CMAKE_FLAGS:-}" >&2
  exit 2
fi

# Whole modules under ThreadSanitizer: the main build leaves their test programs out (main_stage),
# and the main stage leaves out their tests (ctest lists a program not built as <Module>_tests_NOT_BUILT).
modules=()
for e in "${entries[@]}"; do
  [[ "$e" == *.* ]] || modules+=("$e")
done
. "$here/tsan-names.sh"
skip=$(tsan_pattern "${entries[@]}")
if [ ${#modules[@]} -gt 0 ]; then
  skip="$skip|^($(IFS='|'; echo "${modules[*]}"))_tests_NOT_BUILT\$"
fi

logs="$build/test-all"
mkdir -p "$logs"
# A log or status left by an earlier run must never pass for this run's.
rm -f "$logs/fuzz-build.log" "$logs/fuzz-build.status" "$logs/tsan-build.log" "$logs/tsan-build.status"

# The stage that runs now and the builds beside it, each the leader of a session of its own. The
# script only waits on them (the wait builtin), so a stop's trap runs at once and ends them with
# everything in their sessions: the stage's tests, what they started, and the builds' compiles
# (end-stages.sh).
. "$here/end-stages.sh"
stage=
builds=
stop() {
  end_stages
  stage=
  builds=
}
trap stop EXIT
trap 'stop; exit 130' INT TERM

# Runs a command as a stage in its own session and waits for it; returns its exit status.
in_stage() {
  local rc
  setsid -w "$@" &
  stage=$!
  wait "$stage"
  rc=$?
  stage=
  return "$rc"
}

failed=()
echo "test: the main build"
in_stage cmake -S . -B "$build" -G Ninja "${cmake_flags[@]}" "-DQANVIS_TSAN_MODULES=$(IFS=';'; echo "${modules[*]}")" >/dev/null || exit 2
in_stage cmake --build "$build" -j "$build_jobs" --target main_stage || exit 2

# The fuzz targets' build, then the ThreadSanitizer build, one after the other in the background
# at the lowest priority and in a session of their own. Each build leaves its exit status in
# a file as it ends; a build that has no status file never ended (the chain was killed).
BUILD_JOBS=$build_jobs FUZZ_JOBS=$build_jobs setsid -w nice -n 19 bash -c '
  here=$1 tsan=$2 fuzz=$3 logs=$4
  shift 4
  bash "$here/fuzz.sh" --build-only "$fuzz" >"$logs/fuzz-build.log" 2>&1
  echo $? >"$logs/fuzz-build.status"
  bash "$here/test-tsan.sh" --build-only "$tsan" "$@" >"$logs/tsan-build.log" 2>&1
  echo $? >"$logs/tsan-build.status"' chain "$here" "$tsan_build" "$fuzz_build" "$logs" "${entries[@]}" &
builds=$!

# A build's exit status, once the chain has ended; its log is shown when it failed. A build without
# a status never ended: the chain was killed.
built() {
  local what=$1 log="$logs/$2.log" rc=
  [ -f "$logs/$2.status" ] && read -r rc <"$logs/$2.status"
  [ "$rc" = 0 ] && return 0
  if [ ! -f "$log" ]; then
    echo "test: $what failed: it never started (the builds ended early, exit $chain_rc)"
    return 1
  fi
  tail -n 60 "$log"
  if [ -n "$rc" ]; then
    echo "test: $what failed (exit $rc), the whole log: $log"
  else
    echo "test: $what failed: it never ended (the builds ended early, exit $chain_rc), the whole log: $log"
  fi
  return 1
}

echo "test: the main stage; the fuzz and ThreadSanitizer builds beside it ($logs/)"
bash "$here/ctest-costs.sh" "$build" "$here/ctest-costs.txt"
in_stage bash -c 'cd "$1" && exec ctest --output-on-failure -j "$2" -E "$3"' main "$build" "$main_test_jobs" "$skip" ||
  failed+=("the main stage")
# What is left of the builds then runs alone: nothing competes with the ThreadSanitizer stage,
# which keeps both cores busy by itself.
# (A chain killed gets its own message below, not the shell's note of the whole command.)
wait "$builds" 2>/dev/null
chain_rc=$?
builds=
built "the fuzz targets' build" fuzz-build || failed+=("the fuzz targets' build")
if built "the ThreadSanitizer build" tsan-build; then
  echo "test: the ThreadSanitizer stage"
  in_stage env TEST_JOBS="$test_jobs" bash "$here/test-tsan.sh" --run-only "$tsan_build" "${entries[@]}" ||
    failed+=("the ThreadSanitizer stage")
else
  failed+=("the ThreadSanitizer build")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "test: failed: $(IFS=','; echo "${failed[*]}" | sed 's/,/, /g')"
  exit 1
fi
echo "test: all passed"
