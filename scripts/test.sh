#!/usr/bin/env bash
# Installs the dependencies, builds everything with the tests (Debug, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs the test suite;
# where clang with libFuzzer is installed, builds the fuzz targets in a tree
# of their own and runs each for a few seconds on its seeds (fuzz/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# Line tables are all the sanitizers' reports need: a third less compile
# time than full debug information (a tree of your own for a debugger).
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_BUILD_TESTS=ON \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build build/test -j"$jobs"
export LANG=C.UTF-8
ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 900

# The fuzz targets' smoke run: a crash, leak or hang fails the command.
probe=$(mktemp -d)
if command -v clang >/dev/null && command -v clang++ >/dev/null &&
   echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
   clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe/probe" >/dev/null 2>&1; then
  rm -rf "$probe"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DORV_BUILD_FUZZ=ON -DORV_BUILD_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j"$jobs" --target orv_fuzz
  rm -rf build/fuzz/runs/smoke
  bash fuzz/run.sh -b build/fuzz -s 5 -j "$jobs" -o build/fuzz/runs/smoke
else
  rm -rf "$probe"
  echo "clang with libFuzzer not found: the fuzz targets are not built"
fi
