# shellcheck shell=bash
# Sourced by test-tsan.sh, test-all.sh and sweep.sh: the ctest pattern of the tests that run under
# ThreadSanitizer, from the entries of the Makefile's TSAN_TESTS.
#
# ctest names a case <Module>.<Suite>.<Case>, and a case of a parameterised suite
# <Module>.<Instance>/<Suite>.<Case>/<n>. An entry is a module (every case of it) or Module.Suite
# (the cases of that suite, of every instance when it is parameterised).

# tsan_pattern entry...: prints the pattern, anchored at the start of the name.
tsan_pattern() {
  local e parts=()
  for e in "$@"; do
    if [[ "$e" == *.* ]]; then
      parts+=("${e%%.*}\\.([^./]+/)?${e#*.}\\.")
    else
      parts+=("$e\\.")
    fi
  done
  local IFS='|'
  echo "^(${parts[*]})"
}
