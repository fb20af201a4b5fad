#!/usr/bin/env bash
# Installs the dependencies, builds the program (Release) and runs its main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs"
model="${1:-samples/bunny.stl}"
if [ -x build/release/bench/bench_mesh_load ]; then
  build/release/bench/bench_mesh_load "$model"
else
  echo "Built. (No main job yet.)"
fi
