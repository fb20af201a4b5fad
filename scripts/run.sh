#!/usr/bin/env bash
# Installs the dependencies, builds the program (Release) and runs its main
# job on a model (default samples/bunny.stl): the program window, on a
# virtual screen, opens the model, slices it with the shipped default
# configuration and saves the G-code with its preview picture; a picture of
# the window is taken before it quits. Everything goes to build/release/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs"
model="${1:-samples/bunny.stl}"
if ! bash scripts/window_road.sh build/release/app/OrvVavira3 "$model" build/release/out; then
  echo "Slicing $model in the program window failed; see build/release/out/window.log." >&2
  exit 1
fi
