#!/usr/bin/env bash
# The ThreadSanitizer stage's pattern (tsan-names.sh) against names as ctest gives them: the
# entries take their suites, parameterised instances included, and nothing else. With a build
# folder, also every suite entry of the Makefile's TSAN_TESTS must name cases that exist there.
#   tsan-pattern.sh [build-folder]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd -P)
. "$here/tsan-names.sh"
fails=0
check() { # entries, name, expected (yes/no)
  local got=no
  grep -Eq "$(tsan_pattern $1)" <<<"$2" && got=yes
  if [ "$got" != "$3" ]; then
    echo "FAIL: entries '$1', name '$2': matched $got, expected $3"
    fails=$((fails + 1))
  fi
}
check "Kernwerk" "Kernwerk.SignalTest.Wakes" yes
check "Kernwerk" "KernwerkX.SignalTest.Wakes" no
check "Taparo.SchedulerRun" "Taparo.SchedulerRun.StartsOnTime" yes
check "Taparo.SchedulerRun" "Taparo.SchedulerRunWakeUp.Held" no
check "Taparo.SchedulerRun" "Taparo.Reply/SchedulerRunWakeUp.Held/0" no
check "Taparo.SchedulerRunWakeUp" "Taparo.Reply/SchedulerRunWakeUp.Held/0" yes
check "Taparo.SchedulerRunWakeUp" "Taparo.Reply/SchedulerRunWakeUp.Held/Refused" yes
check "Taparo.SchedulerRunWakeUp" "Taparo.SchedulerRunWakeUp.Held" yes
check "Taparo.SchedulerRunWakeUp" "Taparo.A/B/SchedulerRunWakeUp.Held/0" no
check "Taparo.SchedulerRunWakeUp" "Schedix.Reply/SchedulerRunWakeUp.Held/0" no
check "Schedix.Reader Taparo.SchedulerLoop" "Taparo.SchedulerLoop.Ends" yes
check "Schedix.Reader Taparo.SchedulerLoop" "Taparo.Panel.Shows" no

if [ -n "${1:-}" ]; then
  names=$(cd "$1" && ctest -N | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p')
  for e in $(make -s --no-print-directory -C "$(dirname "$here")" tsan-tests); do
    [[ "$e" == *.* ]] || continue
    if ! grep -Eq "$(tsan_pattern "$e")" <<<"$names"; then
      echo "FAIL: the entry '$e' of TSAN_TESTS names no case of $1"
      fails=$((fails + 1))
    fi
  done
fi
[ "$fails" -eq 0 ] && echo "tsan-pattern: all cases hold"
exit $((fails > 0))
