#!/usr/bin/env bash
# Slices the benchmark models with this slicer's end-to-end driver and with
# two general open-source slicers from Debian (PrusaSlicer and CuraEngine)
# at 0.2 mm layers, 2 walls, 15 % infill, 4 top and bottom layers, 1.75 mm
# filament, no support, and prints wall time, CPU time and peak memory of
# each run side by side, then the compared settings read back from each
# output (as its setting block states them and as its tool paths show them,
# bench/gcode_facts.py) and the filament each print uses.
#
# Usage: bench/compare_peers.sh [model.stl ...]
#   Without arguments every *.stl of ../shared/models (beside the checkout)
#   is sliced, and a 20 x 20 x 10 mm box written here, whose flat bottom and
#   top show the solid layers exactly. MODELS_DIR overrides that folder, OUT_DIR the work folder
#   (default build/compare_peers), ORV_DRIVER the path of the driver
#   (default build/release/bench/bench_slice_driver; built when missing and
#   its source exists). SKIP_INSTALL=1 skips installing the peer packages;
#   REPEAT sets the runs per slicer and model (the fastest is shown); the
#   slicers take turns run by run, so that a change of the machine's load
#   falls on all of them. PIN_CPUS (a taskset list such as 0-5) pins every
#   slicer to the same processors; our driver then also starts one worker
#   per pinned processor. PEERS (default "prusa cura") names the peers to
#   run: PEERS=prusa leaves CuraEngine out.
#
# With supports on, against PrusaSlicer's --support-material and several
# builds of our driver at once: bench/support_peers.sh.
#
# A large model: bench/subdivide_stl.py writes build/bench-models/
# dragon_res2_x4.stl (810,080 facets) once, e.g.
#   PEERS=prusa PIN_CPUS=0-5 REPEAT=3 bench/compare_peers.sh \
#       "$(bench/subdivide_stl.py)"
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
MODELS_DIR="${MODELS_DIR:-$ROOT/../shared/models}"
OUT_DIR="${OUT_DIR:-$ROOT/build/compare_peers}"
ORV_DRIVER="${ORV_DRIVER:-$ROOT/build/release/bench/bench_slice_driver}"
TIME_BIN=/usr/bin/time
PIN=()
if [ -n "${PIN_CPUS:-}" ]; then PIN=(taskset -c "$PIN_CPUS"); fi
PEERS="${PEERS:-prusa cura}"
runs() { case " $PEERS " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

mkdir -p "$OUT_DIR"
OUT_DIR="$(cd "$OUT_DIR" && pwd)"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ---------------------------------------------------------------- peers
install_peers() {
    local missing=()
    if runs prusa; then command -v prusa-slicer >/dev/null 2>&1 || missing+=(prusa-slicer); fi
    if runs cura; then command -v CuraEngine >/dev/null 2>&1 || missing+=(cura-engine); fi
    [ -x "$TIME_BIN" ] || missing+=(time)
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing ${missing[*]} ..." >&2
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            "${missing[@]}" >&2
    fi
}

# CuraEngine needs the printer and extruder definitions, which Debian ships
# in the "cura" package: only those two files are taken from it.
cura_definitions() {
    local defs="$OUT_DIR/cura_defs"
    if [ -f "$defs/fdmprinter.def.json" ] && [ -f "$defs/fdmextruder.def.json" ]; then
        echo "$defs"
        return
    fi
    local tmp
    tmp="$(mktemp -d)"
    (cd "$tmp" && apt-get download cura >&2)
    local deb
    deb="$(ls "$tmp"/cura_*.deb | head -n 1)"
    mkdir -p "$tmp/x" "$defs"
    dpkg-deb --fsys-tarfile "$deb" |
        tar -x -C "$tmp/x" --wildcards '*/fdmprinter.def.json' '*/fdmextruder.def.json'
    find "$tmp/x" -name 'fdmprinter.def.json' -exec cp {} "$defs/" \;
    find "$tmp/x" -name 'fdmextruder.def.json' -exec cp {} "$defs/" \;
    rm -rf "$tmp"
    echo "$defs"
}

# ---------------------------------------------------------------- ours
# The driver's configuration: the shipped default.conf with the compared
# settings (first value of each item) overridden.
orv_config() {
    local conf="$OUT_DIR/orv_compare.conf"
    python3 "$ROOT/bench/equal_conf.py" "$ROOT/Data/default.conf" "$conf"
    echo "$conf"
}

orv_driver() {
    if [ ! -x "$ORV_DRIVER" ] && [ -f "$ROOT/bench/engine/pipeline/slice_driver.cpp" ]; then
        echo "Building the slice driver ..." >&2
        cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
        cmake --build "$ROOT/build/release" --target bench_slice_driver -j4 >&2
    fi
    [ -x "$ORV_DRIVER" ] && echo "$ORV_DRIVER" || true
}

# ---------------------------------------------------------------- timing
# Runs a command once under /usr/bin/time -v (pinned when PIN_CPUS is set);
# prints "wall cpu peakMB", or "failed" (the log keeps the command's output).
measure() {
    local log="$1"
    shift
    if ! "$TIME_BIN" -v -o "$log.time" "${PIN[@]}" "$@" >"$log" 2>&1; then
        echo "failed"
        return
    fi
    awk -F': ' '
        /Elapsed \(wall clock\) time/ {
            n = split($2, p, ":"); w = 0
            for (i = 1; i <= n; i++) w = w * 60 + p[i]
        }
        /User time \(seconds\)/ { u = $2 }
        /System time \(seconds\)/ { s = $2 }
        /Maximum resident set size/ { m = $2 / 1024 }
        END { printf "%.2f %.2f %.0f\n", w, u + s, m }' "$log.time"
}

# The better of two results: the shorter wall time; a failed run or an
# empty one never wins over a measured one. The best of several runs keeps
# other load on the machine from dominating the figures.
best() {
    if [ -z "$1" ] || [ "$1" = "failed" ]; then echo "$2"; return; fi
    if [ "$2" = "failed" ]; then echo "$1"; return; fi
    if awk -v a="${2%% *}" -v b="${1%% *}" 'BEGIN { exit !(a < b) }'; then echo "$2"; else echo "$1"; fi
}

cell() {
    if [ "$1" = "failed" ] || [ "$1" = "n/a" ]; then
        printf '%-26s' "$1"
    else
        set -- $1
        printf '%-26s' "$(printf '%6.2fs %6.2fs %5sMB' "$1" "$2" "$3")"
    fi
}

# Our wall time and peak memory as fractions of a peer's.
ratio() {
    case "$1 $2" in *failed* | *n/a*) return ;; esac
    set -- $1 $2 "$3"
    awk -v w="$1" -v m="$3" -v pw="$4" -v pm="$6" -v name="$7" 'BEGIN {
        if (pw > 0 && pm > 0) printf "%18s ours / %s: wall %.3f, peak memory %.3f\n", "", name, w / pw, m / pm }'
}

# ---------------------------------------------------------------- main
if [ "${SKIP_INSTALL:-0}" != "1" ]; then install_peers; fi
DEFS=""
if runs cura; then DEFS="$(cura_definitions)"; fi
CONF="$(orv_config)"
DRIVER="$(orv_driver)"

if [ "$#" -gt 0 ]; then
    MODELS=("$@")
else
    shopt -s nullglob
    MODELS=("$MODELS_DIR"/*.stl)
    shopt -u nullglob
    BOX="$OUT_DIR/box20.stl"
    python3 - "$BOX" <<'EOF'
import struct, sys
# A closed 20 x 20 x 10 mm box, facets facing out, as a binary STL.
v = [(x, y, z) for z in (0, 10) for y in (0, 20) for x in (0, 20)]
quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
tris = [t for a, b, c, d in quads for t in ((a, b, c), (a, c, d))]
with open(sys.argv[1], "wb") as f:
    f.write(b"box20".ljust(80, b" ") + struct.pack("<I", len(tris)))
    for t in tris:
        f.write(struct.pack("<3f", 0, 0, 0) + b"".join(struct.pack("<3f", *v[i]) for i in t) + b"\0\0")
EOF
    MODELS+=("$BOX")
fi
if [ "${#MODELS[@]}" -eq 0 ]; then
    echo "No models found in $MODELS_DIR" >&2
    exit 1
fi

WORKS=()
echo "Settings: 0.2 mm layers, 2 walls, 15 % infill, 4 top and 4 bottom layers, 1.75 mm filament, no support"
echo "Each cell: wall time, CPU time (user + system), peak RSS; best of ${REPEAT:-3} runs, the slicers taking turns;" \
    "${PIN_CPUS:+all pinned to processors $PIN_CPUS; }load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-18s %-26s %-26s %-26s\n' model "Orv Vavira3" "PrusaSlicer" "CuraEngine"
for model in "${MODELS[@]}"; do
    name="$(basename "$model" .stl)"
    work="$OUT_DIR/$name"
    mkdir -p "$work"

    # CuraEngine's command line takes the definitions' default values and
    # does not evaluate their formulas: everything derived from the compared
    # settings is given explicitly (grid infill: line distance = line width
    # x 100 / density x 2; the first bottom layers, whose default 6 would
    # otherwise stand), for the machine and again for its extruder.
    cura_same=(-s layer_height=0.2 -s layer_height_0=0.2 -s wall_line_count=2
        -s infill_sparse_density=15 -s infill_pattern=grid -s infill_line_width=0.4
        -s infill_line_distance=5.333 -s top_layers=4 -s bottom_layers=4
        -s initial_bottom_layers=4 -s material_diameter=1.75 -s machine_nozzle_size=0.4)

    ours="" prusa="" cura=""
    for ((r = 0; r < ${REPEAT:-3}; r++)); do
        if [ -n "$DRIVER" ]; then
            ours="$(best "$ours" "$(measure "$work/orv.log" "$DRIVER" "$model" -c "$CONF" -o "$work/orv.gcode")")"
        else
            ours="n/a"
        fi

        if runs prusa; then
            prusa="$(best "$prusa" "$(measure "$work/prusa.log" prusa-slicer --export-gcode \
                --layer-height 0.2 --first-layer-height 0.2 --perimeters 2 --fill-density 15% \
                --top-solid-layers 4 --bottom-solid-layers 4 --filament-diameter 1.75 --nozzle-diameter 0.4 \
                --skirts 0 --brim-width 0 --center 100,100 --dont-arrange \
                --output "$work/prusa.gcode" "$model")")"
        else
            prusa="n/a"
            rm -f "$work/prusa.gcode"
        fi

        if runs cura; then
            cura="$(best "$cura" "$(measure "$work/cura.log" env CURA_ENGINE_SEARCH_PATH="$DEFS" CuraEngine slice -v \
                -j "$DEFS/fdmprinter.def.json" \
                -s machine_width=400 -s machine_depth=400 -s machine_height=400 -s center_object=true \
                "${cura_same[@]}" -s support_enable=false -s adhesion_type=none \
                -e0 "${cura_same[@]}" -l "$model" -o "$work/cura.gcode")")"
        else
            cura="n/a"
            rm -f "$work/cura.gcode"
        fi
    done

    printf '%-18s %s %s %s\n' "$name" "$(cell "$ours")" "$(cell "$prusa")" "$(cell "$cura")"
    ratio "$ours" "$prusa" PrusaSlicer
    ratio "$ours" "$cura" CuraEngine
    WORKS+=("$work")
done
echo "Load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "Settings read back from each output (stated by its setting block, measured on its tool paths), and the filament each print uses:"
python3 "$ROOT/bench/gcode_facts.py" "${WORKS[@]}"
echo "Outputs and logs: $OUT_DIR"
