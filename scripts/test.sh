#!/usr/bin/env bash
# Installs the dependencies, builds everything with the tests (Debug, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs the test suite;
# where clang with libFuzzer is installed, builds the fuzz targets in a tree
# of their own and runs each for a few seconds on its seeds (fuzz/README.md).
# The benchmark drivers and the fuzz targets are built while the tests run,
# at the lowest priority: they take the processors the tests leave idle
# (a test waiting on a window, a peer or a timer).
set -euo pipefail
cd "$(dirname "$0")/.."

# The time of each stage, printed at the end (also when a stage fails), with
# the processors and the load, so a change sees what it costs.
stages=()
mark=$(date +%s)
began=$mark
stage_done() {
  local now
  now=$(date +%s)
  stages+=("$(printf '%-28s %5d s' "$1" $((now - mark)))")
  mark=$now
}
summary() {
  local rc=$?
  echo
  echo "Stage times ($(nproc) processors; load average $(cut -d' ' -f1-3 /proc/loadavg)):"
  local line
  for line in "${stages[@]}"; do echo "  $line"; done
  printf '  %-28s %5d s\n' "whole run" $(($(date +%s) - began))
  return $rc
}
trap summary EXIT

bash scripts/setup.sh
stage_done "set-up"
jobs=$(nproc)
# Line tables are all the sanitizers' reports need: a third less compile
# time than full debug information (a tree of your own for a debugger).
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_BUILD_TESTS=ON -DORV_BENCH_IN_ALL=OFF \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build build/test -j"$jobs"
stage_done "build"

fuzz=0
probe=$(mktemp -d)
if command -v clang >/dev/null && command -v clang++ >/dev/null &&
   echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
   clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe/probe" >/dev/null 2>&1; then
  fuzz=1
fi
rm -rf "$probe"

# In a session of its own, so that a failed test run ends it too. Where the
# kernel groups each session's processes for the scheduler (autogroup), that
# group gets the lowest priority too: a nice value alone counts only within
# its group.
background=build/background.log
setsid -w nice -n 19 bash -c '
  set -e
  if [ -w /proc/self/autogroup ]; then echo 19 > /proc/self/autogroup || true; fi
  cmake --build build/test -j"$1" --target orv_bench
  if [ "$2" = 1 ]; then
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DORV_BUILD_FUZZ=ON -DORV_BUILD_BENCH=OFF >/dev/null
    cmake --build build/fuzz -j"$1" --target orv_fuzz
  fi
' background "$jobs" "$fuzz" > "$background" 2>&1 &
builder=$!
trap 'kill -- -"$builder" 2>/dev/null || true; summary' EXIT

export LANG=C.UTF-8
ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 900
stage_done "tests (bench, fuzz build beside)"

if ! wait "$builder"; then
  tail -n 50 "$background"
  echo "The benchmark drivers or the fuzz targets did not build (see $background)." >&2
  exit 1
fi
trap summary EXIT
stage_done "bench and fuzz build, rest"

# The fuzz targets' smoke run: a crash, leak or hang fails the command.
if [ "$fuzz" = 1 ]; then
  rm -rf build/fuzz/runs/smoke
  bash fuzz/run.sh -b build/fuzz -s 5 -j "$jobs" -o build/fuzz/runs/smoke
  stage_done "fuzz smoke run"
else
  echo "clang with libFuzzer not found: the fuzz targets are not built"
fi
