#!/usr/bin/env bash
# Slices models with supports on, with one or more builds of this slicer's
# slice driver and with PrusaSlicer (Debian's prusa-slicer, --support-material)
# at the same 0.2 mm layers, taking turns run by run, pinned to each given
# set of processors, and prints the wall time of each (best of REPEAT runs),
# our wall time as a fraction of PrusaSlicer's, and the filament of each
# print's support (bench/support_filament.py).
#
# Usage: DRIVERS="before=path main=path new=path" CPUS="0-1 0-3" REPEAT=2 \
#            bench/support_peers.sh model.stl ...
# Our configuration: the shipped Data/default.conf with "Support Enable" 1
# (version 3 of the support regions). bench/support_shapes.py writes small
# models with overhangs (the grooved bar and the two-deck table of the
# support tests) to build/bench-models. OUT_DIR (default build/support_peers)
# keeps the outputs and logs. The machine may be shared: compare the ratios
# of one run, not times of different runs.
set -euo pipefail
# The clock below is read with a decimal point.
LC_NUMERIC=C
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT_DIR="${OUT_DIR:-$ROOT/build/support_peers}"
DRIVERS="${DRIVERS:-branch=$ROOT/build/release/bench/bench_slice_driver}"
CPUS="${CPUS:-0-1 0-3}"
REPEAT="${REPEAT:-2}"
mkdir -p "$OUT_DIR"
OUT_DIR="$(cd "$OUT_DIR" && pwd)"
command -v prusa-slicer >/dev/null 2>&1 ||
    env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends prusa-slicer >&2

CONF="$OUT_DIR/support.conf"
python3 "$ROOT/bench/conf_set.py" "$ROOT/Data/default.conf" "$CONF" "Support Enable=1"

# Wall seconds of one pinned run (to the millisecond: the small models take
# a few hundredths), or "failed".
wall() {
    local log="$1" cpus="$2"
    shift 2
    local start="$EPOCHREALTIME"
    if ! taskset -c "$cpus" "$@" >"$log" 2>&1; then
        echo failed
        return
    fi
    awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.3f", e - s }'
}
better() { if [ -z "$1" ] || [ "$1" = failed ]; then echo "$2"; elif [ "$2" = failed ]; then echo "$1"; else awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; fi; }

echo "Supports on; shipped settings ours, --support-material PrusaSlicer, 0.2 mm layers; best of $REPEAT, taking turns;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
for model in "$@"; do
    name="$(basename "$model" .stl)"
    for cpus in $CPUS; do
        work="$OUT_DIR/$name/$cpus"
        mkdir -p "$work"
        declare -A best=()
        prusa=""
        for ((r = 0; r < REPEAT; r++)); do
            for d in $DRIVERS; do
                label="${d%%=*}" path="${d#*=}"
                best[$label]="$(better "${best[$label]:-}" "$(wall "$work/$label.log" "$cpus" env ORV_DATA_DIR="$ROOT/Data" \
                    "$path" "$model" -c "$CONF" -o "$work/$label.gcode")")"
            done
            prusa="$(better "$prusa" "$(wall "$work/prusa.log" "$cpus" prusa-slicer --export-gcode \
                --layer-height 0.2 --first-layer-height 0.2 --support-material \
                --filament-diameter 1.75 --nozzle-diameter 0.4 --skirts 0 --brim-width 0 \
                --center 100,100 --dont-arrange --output "$work/prusa.gcode" "$model")")"
        done
        line="$(printf '%-18s cpus %-4s PrusaSlicer %7ss' "$name" "$cpus" "$prusa")"
        for d in $DRIVERS; do
            label="${d%%=*}"
            ratio="$(awk -v a="${best[$label]}" -v b="$prusa" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.3f", a / b; else print "n/a" }')"
            line+="$(printf ' | %s %6ss (%s)' "$label" "${best[$label]}" "$ratio")"
        done
        echo "$line"
        unset best
    done
    files=()
    for d in $DRIVERS; do files+=("$OUT_DIR/$name/${CPUS%% *}/${d%%=*}.gcode"); done
    files+=("$OUT_DIR/$name/${CPUS%% *}/prusa.gcode")
    python3 "$ROOT/bench/support_filament.py" "${files[@]}"
done
