#!/usr/bin/env bash
# Runs the whole suite, both stages, again and again on a few cores that busy loops share, four
# tests at once: a test that waits on the clock instead of on what it means fails here first.
#   scripts/sweep.sh [rounds] [cores]                e.g. scripts/sweep.sh 5 0,1
# Environment: BUSY (busy loops, 3), JOBS (tests at once, 4), BUILD (build), TSAN_BUILD (build-tsan),
# BUILD_JOBS (compiles at once, 4), TSAN_TESTS (the Makefile's), STAGES ("main tsan"), SWEEP_R (a
# ctest -R regex that narrows both stages, to repeat a few tests).
# Builds what is missing first, then runs each stage `rounds` times; the logs go to
# <build>/sweep/. Ends with the failures per test and exit code 1 if there was any.
set -uo pipefail
rounds=${1:-5}
cores=${2:-0,1}
busy=${BUSY:-3}
jobs=${JOBS:-4}
build=${BUILD:-build}
tsan_build=${TSAN_BUILD:-build-tsan}
build_jobs=${BUILD_JOBS:-4}
stages=${STAGES:-main tsan}
narrow=${SWEEP_R:-}
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
cd "$root" || exit 2
if [ -z "${TSAN_TESTS:-}" ]; then
  TSAN_TESTS=$(make -s --no-print-directory tsan-tests)
fi
read -r -a entries <<<"$TSAN_TESTS"
. "$here/tsan-names.sh"
regex=$(tsan_pattern "${entries[@]}")

pids=()
run=
stop_busy() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  pids=()
}
trap stop_busy EXIT
# ctest runs in the background, in a session of its own, so that a stop ends it, the tests it
# started (also in process groups of their own) and the busy loops at once (end-stages.sh).
. "$here/end-stages.sh"
stop_run() {
  end_stages
  run=
}
trap 'stop_run; stop_busy; exit 130' INT TERM

# Build first, without the busy loops.
if [[ " $stages " == *" main "* ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 2
  cmake --build "$build" -j "$build_jobs" || exit 2
  bash "$here/ctest-costs.sh" "$build" "$here/ctest-costs.txt"
fi
if [[ " $stages " == *" tsan "* ]]; then
  BUILD_JOBS=$build_jobs bash "$here/test-tsan.sh" --build-only "$tsan_build" "${entries[@]}" || exit 2
  bash "$here/ctest-costs.sh" "$tsan_build" "$here/ctest-costs-tsan.txt"
fi

for ((i = 0; i < busy; ++i)); do
  taskset -c "$cores" bash -c 'while :; do :; done' &
  pids+=($!)
done

declare -A failed=()
runs=0
for ((round = 1; round <= rounds; ++round)); do
  for stage in $stages; do
    if [ "$stage" = main ]; then
      dir=$build
      args=(-E "$regex")
      env=()
    else
      dir=$tsan_build
      args=(-R "$regex")
      env=("TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tsan.supp")
    fi
    if [ -n "$narrow" ]; then
      # ctest takes one -R: the narrowed tests go by their places in the stage's list (-I counts
      # within what -R or -E leave)
      nums=$(cd "$dir" && ctest -N "${args[@]}" | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p' |
        awk -v re="$narrow" '$1 ~ re { print NR }' | paste -sd,)
      [ -z "$nums" ] && continue
      args+=(-I "0,0,0,$nums")
    fi
    mkdir -p "$dir/sweep"
    log="$dir/sweep/round-$round.log"
    start=$(date +%s)
    (cd "$dir" && exec setsid -w env "${env[@]}" taskset -c "$cores" ctest --output-on-failure -j "$jobs" "${args[@]}") >"$log" 2>&1 &
    run=$!
    wait "$run"
    rc=$?
    run=
    runs=$((runs + 1))
    list="$dir/Testing/Temporary/LastTestsFailed.log"
    n=0
    if [ "$rc" -ne 0 ] && [ -f "$list" ]; then
      while IFS= read -r line; do
        t=${line#*:}
        failed["$stage $t"]=$((${failed["$stage $t"]:-0} + 1))
        n=$((n + 1))
      done <"$list"
    elif [ "$rc" -ne 0 ]; then
      failed["$stage (ctest itself, exit $rc)"]=$((${failed["$stage (ctest itself, exit $rc)"]:-0} + 1))
      n=1
    fi
    echo "sweep: round $round/$rounds, $stage stage: $n failed, $(($(date +%s) - start)) s ($log)"
  done
done
stop_busy

echo "sweep: $rounds rounds of: $stages; cores $cores, $busy busy loops, $jobs tests at once"
if [ ${#failed[@]} -eq 0 ]; then
  echo "sweep: no test failed"
  exit 0
fi
echo "sweep: failures per test (stage, test, rounds failed):"
for k in "${!failed[@]}"; do printf '  %s %s/%s\n' "$k" "${failed[$k]}" "$rounds"; done | sort
exit 1
