#!/usr/bin/env bash
# Drives scripts/test-all.sh and scripts/sweep.sh with stand-in cmake and ctest commands first on
# PATH: builds and test runs that pass, fail, get killed or hang until stopped.
#   stand-in-stages.sh failures | stops | sweep-stop
# FAKE names what goes wrong, as words <step>:<what>: steps build, fuzz, tsan (a build of that
# folder), test, test-tsan (ctest in build, build-tsan), and start-<stage> (the setsid that starts
# a stage: start-configure, start-build, start-builds, start-test, start-test-tsan, start-sweep);
# what is fail, kill (the step is killed), killgroup (its whole process group is killed), hang (it
# and a child wait until stopped), hanggroup (the same with the child in a process group of its
# own, as a test starts its program), hangsession (hang, and a child in a session of its own that
# does not hold the pipe), start (the stage waits before it has made its session: one process).
set -uo pipefail
scripts=$(cd "$(dirname "$0")/.." && pwd -P)
work=$(mktemp -d)
leftovers() {
  local p
  [ -f "$work/pids" ] && while read -r p; do kill -KILL "$p" 2>/dev/null; done <"$work/pids"
  rm -rf "$work"
}
trap leftovers EXIT
mkdir -p "$work/bin"
export FAKE_WORK=$work FAKE= FAKE_TAG= FAKE_SETSID
FAKE_SETSID=$(command -v setsid)

cat >"$work/bin/fake-step.sh" <<'STEP'
# Sourced by the stand-ins: does what FAKE asks of step $step.
call() { echo "$*" >>"$FAKE_WORK/calls"; }
act() {
  case " $FAKE " in
    *" $step:fail "*) echo "stand-in $step failed ($FAKE_TAG)"; exit 1 ;;
    *" $step:kill "*) kill -KILL $$ ;;
    *" $step:killgroup "*) kill -KILL 0 ;;
    *" $step:hang "*)
      # The stop must end this and its child; the child holds the pipe the test reads to its end.
      exec 9>"$FAKE_WORK/alive"
      sleep 600 &
      printf '%s\n' $$ $! >>"$FAKE_WORK/pids"
      echo "$step" >&9
      wait
      exit 1 ;;
    *" $step:hanggroup "*)
      exec 9>"$FAKE_WORK/alive"
      set -m
      sleep 600 &
      set +m
      printf '%s\n' $$ $! >>"$FAKE_WORK/pids"
      echo "$step" >&9
      wait
      exit 1 ;;
    *" $step:hangsession "*)
      # Holds none of the test's pipes: it is not waited for.
      "$FAKE_SETSID" sleep 600 7>&- 9>&- &
      echo $! >"$FAKE_WORK/own-session"
      echo $! >>"$FAKE_WORK/pids"
      exec 9>"$FAKE_WORK/alive"
      sleep 600 &
      printf '%s\n' $$ $! >>"$FAKE_WORK/pids"
      echo "$step" >&9
      wait
      exit 1 ;;
    *" $step:start "*)
      exec 9>"$FAKE_WORK/alive"
      echo $$ >>"$FAKE_WORK/pids"
      echo "$step" >&9
      exec sleep 600 ;;
  esac
}
STEP
cat >"$work/bin/setsid" <<'SETSID'
#!/usr/bin/env bash
# Which stage it starts, by its command.
. "$FAKE_WORK/bin/fake-step.sh"
[ "$1" = -w ] && shift
case "$*" in
  "cmake -S "*) step=start-configure ;;
  "cmake --build "*) step=start-build ;;
  "nice "*) step=start-builds ;;
  "env TEST_JOBS="*) step=start-test-tsan ;;
  "bash -c "*) step=start-test ;;
  *ctest*) step=start-sweep ;;
  *) step=start-other ;;
esac
act
exec "$FAKE_SETSID" "$@"
SETSID
cat >"$work/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
. "$FAKE_WORK/bin/fake-step.sh"
if [ "$1" = --build ]; then
  dir=$2
  [ "$*" = "--build $dir --target help" ] && { printf '%s: phony\n' Kernwerk_tests Taparo_tests; exit 0; }
else
  args=("$@")
  while [ $# -gt 0 ] && [ "$1" != -B ]; do shift; done
  dir=$2
fi
case "$(basename "$dir")" in build-fuzz) step=fuzz ;; build-tsan) step=tsan ;; *) step=build ;; esac
if [ -n "${args+set}" ]; then
  mkdir -p "$dir"
  echo "one 64" >"$dir/fuzz-targets.txt"
  call "configure $step$(printf ' [%s]' "${args[@]}")"
  exit 0
fi
call "build $step nice $(nice)"
echo "stand-in compile in $step ($FAKE_TAG)"
act
CMAKE
cat >"$work/bin/ctest" <<'CTEST'
#!/usr/bin/env bash
. "$FAKE_WORK/bin/fake-step.sh"
step=test
[ "$(basename "$PWD")" = build-tsan ] && step=test-tsan
call "ctest $step"
act
echo "100% tests passed"
CTEST
chmod +x "$work/bin/cmake" "$work/bin/ctest" "$work/bin/setsid"
export PATH="$work/bin:$PATH"
export BUILD=$work/build TSAN_BUILD=$work/build-tsan FUZZ_BUILD=$work/build-fuzz
export TSAN_TESTS="Kernwerk Taparo.SchedulerLoop" BUILD_JOBS=1 TEST_JOBS=1 MAIN_TEST_JOBS=1
unset CMAKE_FLAGS

fail=0
check() {  # check <what> <condition...>
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what" >&2
    fail=1
  fi
}
has() { grep -qF -- "$1" "$2"; }
lacks() { ! grep -qF -- "$1" "$2"; }
# The stand-ins that hang open the pipe "alive" and name themselves on it. The test holds both of
# its ends first (the open does not wait for a stand-in), reads the names it waits for, then keeps
# a reading end only: that reaches its end when every stand-in has ended.
hung() {
  local h
  rm -f "$work/alive"
  mkfifo "$work/alive"
  exec 7<>"$work/alive"
  "$@" </dev/null >"$work/out" 2>&1 &
  script=$!
  for h in $hanging; do read -r -t 60 _ <&7 || check "$h never hung" false; done
}
# Stops the script and reads the pipe to its end. Stand-ins left are killed, so that the script
# can end.
stopped() {
  local p
  kill -TERM "$script"
  exec 8<"$work/alive" 7<&-
  timeout 60 cat <&8 >/dev/null
  check "$1 every stand-in ended" [ $? = 0 ]
  exec 8<&-
  [ "$fail" = 0 ] || while read -r p; do kill -KILL "$p" 2>/dev/null; done <"$work/pids"
  wait "$script"
}

case "${1:-}" in
failures)
  # FAKE | exit code | what the output must say (lines separated by '|') | what it must not say.
  # The last row follows one that left a failed ThreadSanitizer build's log behind.
  while IFS=';' read -r fake want_rc says not_says; do
    FAKE=$fake
    FAKE_TAG="$fake"
    : >"$work/calls"
    CMAKE_FLAGS='-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g"' bash "$scripts/test-all.sh" </dev/null >"$work/out" 2>&1
    rc=$?
    check "[$fake] exit $rc, not $want_rc" [ "$rc" = "$want_rc" ]
    IFS='|' read -r -a lines <<<"$says"
    for l in "${lines[@]}"; do check "[$fake] output lacks: $l" has "$l" "$work/out"; done
    if [ -n "$not_says" ]; then
      IFS='|' read -r -a lines <<<"$not_says"
      for l in "${lines[@]}"; do check "[$fake] output has: $l" lacks "$l" "$work/out"; done
    fi
    [ "$fail" = 0 ] || { echo "--- output of [$fake]:"; cat "$work/out"; echo "--- calls:"; cat "$work/calls"; } >&2
  done <<'TABLE'
;0;test: all passed|test: the ThreadSanitizer stage;failed
test:fail fuzz:fail tsan:fail;1;test: failed: the main stage, the fuzz targets' build, the ThreadSanitizer build|stand-in fuzz failed|stand-in tsan failed;test: the ThreadSanitizer stage
test-tsan:fail;1;test: failed: the ThreadSanitizer stage;
fuzz:fail test-tsan:fail;1;test: failed: the fuzz targets' build, the ThreadSanitizer stage;
build:fail;2;;test: the main stage
tsan:kill;1;test: the ThreadSanitizer build failed (exit 137)|test: failed: the ThreadSanitizer build;
tsan:fail;1;stand-in tsan failed (tsan:fail);
fuzz:killgroup;1;test: the fuzz targets' build failed: it never ended (the builds ended early, exit 137)|test: the ThreadSanitizer build failed: it never started|test: failed: the fuzz targets' build, the ThreadSanitizer build;(tsan:fail)
TABLE
  # What a passing run called, and in which order.
  FAKE= FAKE_TAG=
  : >"$work/calls"
  CMAKE_FLAGS='-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g"' bash "$scripts/test-all.sh" </dev/null >"$work/out" 2>&1
  check "the quoted flag is one word" has '[-DCMAKE_BUILD_TYPE=Debug] [-DCMAKE_CXX_FLAGS=-O1 -g]' "$work/calls"
  check "the fuzz build at nice 19" has "build fuzz nice 19" "$work/calls"
  check "the tsan build at nice 19" has "build tsan nice 19" "$work/calls"
  check "the main build first" has "build build" <(sed -n 2p "$work/calls")
  check "the ThreadSanitizer stage last" [ "$(tail -n 1 "$work/calls")" = "ctest test-tsan" ]
  ;;
stops)
  # A SIGTERM while a stage hangs ends it and what it started (the builds beside the main stage
  # too) at once: every holder of the pipe is gone, and no later stage starts.
  # FAKE | the hanging steps the test waits for | a call that must not happen
  while IFS=';' read -r fake hanging never; do
    FAKE=$fake
    : >"$work/calls"
    hung bash "$scripts/test-all.sh"
    stopped "[$fake]"
    rc=$?
    check "[$fake] exit $rc, not 130" [ "$rc" = 130 ]
    [ -z "$never" ] || check "[$fake] no $never after the stop" lacks "$never" "$work/calls"
    [ "$fail" = 0 ] || { cat "$work/out"; cat "$work/calls"; } >&2
  done <<'TABLE'
build:hang;build;ctest
test:hang fuzz:hang;test fuzz;ctest test-tsan
test-tsan:hang;test-tsan;
test:hanggroup fuzz:hang;test fuzz;ctest test-tsan
test-tsan:hanggroup;test-tsan;
start-configure:start;start-configure;configure build
start-build:start;start-build;build build
start-builds:start;start-builds;build fuzz
start-test:start;start-test;ctest test
start-test-tsan:start;start-test-tsan;ctest test-tsan
TABLE
  # A program a test moved into a session of its own is not the stop's (the installer's root step
  # leaves its caller's session to finish a change of the system): it runs on, the rest ends.
  FAKE=test:hangsession
  hanging=test
  rm -f "$work/own-session"
  hung bash "$scripts/test-all.sh"
  stopped "[$FAKE]"
  rc=$?
  check "[$FAKE] exit $rc, not 130" [ "$rc" = 130 ]
  own=
  [ -f "$work/own-session" ] && read -r own <"$work/own-session"
  check "[$FAKE] the program in a session of its own runs on" kill -0 "${own:-0}"
  [ -n "$own" ] && kill -KILL "$own" 2>/dev/null
  ;;
sweep-stop)
  # A sweep stopped in its first round ends that round's ctest and its tests; no round follows.
  FAKE=test:hang
  hanging=test
  : >"$work/calls"
  STAGES=main BUSY=0 JOBS=1 hung bash "$scripts/sweep.sh" 2 0
  stopped "[sweep]"
  rc=$?
  check "exit $rc, not 130" [ "$rc" = 130 ]
  check "one round only" [ "$(grep -c '^ctest' "$work/calls")" = 1 ]
  # The same with a test's program in a process group of its own, and with the stop as the
  # round's ctest starts.
  while IFS=';' read -r fake hanging rounds; do
    FAKE=$fake
    : >"$work/calls"
    STAGES=main BUSY=0 JOBS=1 hung bash "$scripts/sweep.sh" 2 0
    stopped "[sweep $fake]"
    rc=$?
    check "[sweep $fake] exit $rc, not 130" [ "$rc" = 130 ]
    check "[sweep $fake] $rounds rounds" [ "$(grep -c '^ctest' "$work/calls")" = "$rounds" ]
  done <<'TABLE'
test:hanggroup;test;1
start-sweep:start;start-sweep;0
TABLE
  ;;
*)
  echo "usage: $0 failures | stops | sweep-stop" >&2
  exit 2
  ;;
esac
exit "$fail"
