#!/usr/bin/env bash
# Installs the dependencies, builds the program (Release) and runs its main
# job: slices a model (default samples/bunny.stl) with the shipped default
# configuration and writes its G-code to build/release/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs"
model="${1:-samples/bunny.stl}"
name="$(basename "${model%.*}")"
mkdir -p build/release/out
out="build/release/out/$name.gcode"
if ORV_DATA_DIR="$PWD/Data" build/release/bench/bench_slice_driver "$model" -o "$out"; then
  echo "G-code written to $out"
else
  echo "Slicing $model failed; no G-code written." >&2
  exit 1
fi
