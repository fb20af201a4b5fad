#!/usr/bin/env bash
# What holds the print of each model with supports on, for one or more
# builds of the slice driver side by side: every model sliced in each
# version of the support regions, with and without a raft (the shipped
# Data/default.conf with "Support Enable" 1 and "Raft Enable" set), and per
# print, read from its G-code (bench_support_rests, bench/printed_support.h):
#   air   the largest area of support printed in the air on any layer (mm²)
#   bare  the model's area left bare, over all layers (mm²)
#   fil   the support's filament (mm, bench/support_filament.py)
#
# Usage: DRIVERS="main=path new=path" VERS="1 2 3" RAFTS="0 1" \
#            bench/support_figures.sh model.stl ...
# RESTS names the bench_support_rests to use (default: the one beside the
# first driver); OUT_DIR (default build/support_figures) keeps the prints.
# bench/support_shapes.py writes the grooved bar and the two-deck table.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT_DIR="${OUT_DIR:-$ROOT/build/support_figures}"
DRIVERS="${DRIVERS:-branch=$ROOT/build/release/bench/bench_slice_driver}"
VERS="${VERS:-1 2 3}"
RAFTS="${RAFTS:-0 1}"
first="${DRIVERS%% *}"
RESTS="${RESTS:-$(dirname "${first#*=}")/bench_support_rests}"
mkdir -p "$OUT_DIR"
OUT_DIR="$(cd "$OUT_DIR" && pwd)"

for raft in $RAFTS; do
    python3 "$ROOT/bench/conf_set.py" "$ROOT/Data/default.conf" "$OUT_DIR/raft$raft.conf" "Support Enable=1" "Raft Enable=$raft"
done

header="$(printf '%-18s %-4s %-3s' model raft ver)"
for d in $DRIVERS; do header+="$(printf ' | %-26s' "${d%%=*}: air  bare  fil")"; done
echo "$header"
for model in "$@"; do
    name="$(basename "$model" .stl)"
    mkdir -p "$OUT_DIR/$name"
    for raft in $RAFTS; do
        for ver in $VERS; do
            line="$(printf '%-18s %-4s %-3s' "$name" "$raft" "$ver")"
            for d in $DRIVERS; do
                label="${d%%=*}" path="${d#*=}"
                out="$OUT_DIR/$name/raft$raft.v$ver.$label.gcode"
                if ! ORV_DATA_DIR="$ROOT/Data" "$path" "$model" -c "$OUT_DIR/raft$raft.conf" --ver "$ver" \
                    -o "$out" >"$out.log" 2>&1; then
                    line+="$(printf ' | %-26s' failed)"
                    continue
                fi
                read -r _ bare _ _ air < <("$RESTS" --summary "$out")
                fil="$(python3 "$ROOT/bench/support_filament.py" "$out" | sed 's/.*: support \([0-9]*\) mm.*/\1/')"
                line+="$(printf ' | %8s %6s %9s ' "$air" "$bare" "$fil")"
            done
            echo "$line"
        done
    done
done
