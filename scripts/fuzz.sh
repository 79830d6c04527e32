#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and the address and UB sanitizers in their own
# build folder and runs each for FUZZ_SECONDS (default 60). New inputs go to <build>/corpus/<name>;
# a fault's input is written to <build>/artifacts/<name>/ (keep it as fuzz/<name>/regressions/...).
#   scripts/fuzz.sh [--build-only] [build-folder] [target...]
# --build-only: only builds them (`make fuzz-build`).
set -euo pipefail
buildOnly=0
if [ "${1:-}" = "--build-only" ]; then
  buildOnly=1
  shift
fi
build=${1:-build-fuzz}
shift || true
seconds=${FUZZ_SECONDS:-60}
# Only built, they need neither optimiser nor debug information: that check costs a quarter less.
buildType=RelWithDebInfo
[ "$buildOnly" = 1 ] && buildType=Debug
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=$buildType -DCMAKE_C_FLAGS_DEBUG=-O0 \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DQANVIS_FUZZ=ON >/dev/null
# Only the fuzz targets and what they link: the plug-ins (linked with --no-undefined) would not
# find the sanitizer runtime, and nothing fuzzes them.
targets=()
while read -r name _; do [ -n "$name" ] && targets+=("fuzz_$name"); done <"$build/fuzz-targets.txt"
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]}"
if [ "$buildOnly" = 1 ]; then
  echo "fuzz: ${#targets[@]} targets built in $build"
  exit 0
fi

root=$(pwd)
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
failed=()
while read -r name maxlen seeds; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  dirs=()
  for d in $seeds; do [ -d "$d" ] && dirs+=("$d"); done
  extra=()
  [ -f "fuzz/$name/$name.dict" ] && extra+=("-dict=fuzz/$name/$name.dict")
  # fuzz/<name>/options: further libFuzzer flags of the target, one a line ('#' comments).
  if [ -f "fuzz/$name/options" ]; then
    while read -r flag; do extra+=("$flag"); done < <(grep -v '^#' "fuzz/$name/options")
  fi
  echo "fuzz: $name for ${seconds}s"
  if ! "$build/bin/fuzz_$name" "${extra[@]}" -max_total_time="$seconds" -max_len="$maxlen" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${dirs[@]}" >"$build/fuzz-$name.log" 2>&1; then
    echo "fuzz: $name found a fault, see $build/fuzz-$name.log and $artifacts/"
    failed+=("$name")
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/fuzz-$name.log" | sed "s/^/  /" || true
done <"$build/fuzz-targets.txt"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: faults in ${failed[*]}"
  exit 1
fi
