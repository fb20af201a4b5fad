#!/usr/bin/env bash
# Installs the dependencies, builds everything with the tests (Debug, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_BUILD_TESTS=ON >/dev/null
cmake --build build/test -j"$jobs"
export LANG=C.UTF-8
ctest --test-dir build/test --output-on-failure -j"$jobs" --timeout 900
