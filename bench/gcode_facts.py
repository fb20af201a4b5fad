#!/usr/bin/env python3
"""Settings read back from the outputs of bench/compare_peers.sh, and the
filament each print uses.

Usage: gcode_facts.py WORK_DIR ...   (each holding orv.gcode, prusa.gcode and
cura.gcode of one model)

Every compared value is read back from each slicer's G-code file alone,
twice where the file allows it: "stated" is what the file's own setting block
says (our parameter block, PrusaSlicer's configuration block, CuraEngine's
";Layer height:" line; CuraEngine states nothing else), "measured" is what its
tool paths show, by the feature labels each slicer writes (our path heads'
type IDs, PrusaSlicer's and CuraEngine's ";TYPE:" lines):
  layer        the most common step between the heights of extruding layers;
  walls        outer plus inner wall length over outer wall length, median
               over the middle half of the layers;
  infill %     line cross-section (extruded volume per length over the layer
               height) over the spacing of parallel infill lines, summed over
               the families of parallel lines in a layer, median over the
               middle half of the layers;
  bottom, top  model layers from the lowest one up (and from the highest one
               down) that hold no sparse infill: the solid layers of a model
               with a flat bottom and top, measured on the box that
               compare_peers.sh adds (a work folder named box...; on curved
               surfaces the solid fill reaches further);
  filament dia stated by our file and PrusaSlicer's (shown as measured
               too); for CuraEngine measured from the extrusion per length of
               its walls (line width = the 0.4 mm nozzle, as its definitions
               default it).
The filament is what the extrusion moves push: E advances of moves in X or Y
(absolute or relative E, "G92" resets), in mm of filament. Our controller
style counts E in extrusion units (24.05 per mm of 1.75 mm filament, the
factor of its own "filament used [mm]" line); the Klipper styles count
millimetres.
"""
import math
import os
import re
import sys
from collections import Counter, defaultdict

UNITS_PER_MM = 24.05

OUR_KIND = {100: "outer", 200: "inner", 1000: "solid", 1100: "solid", 1200: "sparse"}
PRUSA_KIND = {"External perimeter": "outer", "Overhang perimeter": "outer", "Perimeter": "inner",
              "Solid infill": "solid", "Top solid infill": "solid", "Bridge infill": "solid",
              "Internal infill": "sparse"}
CURA_KIND = {"WALL-OUTER": "outer", "WALL-INNER": "inner", "SKIN": "solid", "FILL": "sparse"}


class Layer:
    def __init__(self, z):
        self.z = z
        self.segs = []  # (x0, y0, x1, y1, filament mm, kind)


def read(path, slicer):
    """Extruding layers (by Z, in file order of first appearance) and the
    total filament in mm."""
    absolute, e, x, y, z = True, 0.0, 0.0, 0.0, 0.0
    units = 1.0
    kind = "other"
    layers = {}
    total = 0.0
    with open(path, errors="replace") as f:
        for raw in f:
            if raw.startswith("M83; Extruder relative mode"):
                units = UNITS_PER_MM
            if slicer == "orv" and raw.startswith(";Path(Normal)"):
                m = re.search(r"ID:(\d+)", raw)
                kind = OUR_KIND.get(int(m.group(1)), "other") if m else "other"
                continue
            if raw.startswith(";TYPE:"):
                t = raw[6:].strip()
                kind = (PRUSA_KIND if slicer == "prusa" else CURA_KIND).get(t, "other")
                continue
            line = raw.split(";", 1)[0].strip()
            if line.startswith("M82"):
                absolute = True
            elif line.startswith("M83"):
                absolute = False
            elif line.startswith("G92"):
                m = re.search(r"\bE(-?[\d.]+)", line)
                if m:
                    e = float(m.group(1))
            elif line.startswith(("G0 ", "G1 ")):
                w = {}
                for t in line.split()[1:]:
                    if t[:1] in "XYZE" and len(t) > 1:
                        try:
                            w[t[0]] = float(t[1:])
                        except ValueError:
                            pass
                nx, ny, z = w.get("X", x), w.get("Y", y), w.get("Z", z)
                if "E" in w:
                    d = w["E"] - e if absolute else w["E"]
                    if absolute:
                        e = w["E"]
                    if d > 0 and (nx != x or ny != y):
                        d /= units
                        total += d
                        key = round(z, 3)
                        layers.setdefault(key, Layer(key)).segs.append((x, y, nx, ny, d, kind))
                x, y = nx, ny
    return [layers[k] for k in sorted(layers)], total, units != 1.0


def mode(values):
    c = Counter(values)
    return c.most_common(1)[0][0] if c else None


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if v else None


def model_layers(layers):
    """The layers that hold walls (the model's own layers)."""
    return [l for l in layers if any(s[5] in ("outer", "inner") for s in l.segs)]


def layer_height(layers):
    zs = [l.z for l in model_layers(layers)]
    return mode(round(b - a, 2) for a, b in zip(zs, zs[1:]) if 0 < b - a < 1)


def walls(layers):
    ml = model_layers(layers)
    mid = ml[len(ml) // 4: len(ml) - len(ml) // 4] or ml
    ratios = []
    for l in mid:
        length = defaultdict(float)
        for x0, y0, x1, y1, _, k in l.segs:
            length[k] += math.hypot(x1 - x0, y1 - y0)
        if length["outer"] > 0:
            ratios.append((length["outer"] + length["inner"]) / length["outer"])
    m = median(ratios)
    return None if m is None else round(m)


def infill(layers, volume_per_mm):
    ml = model_layers(layers)
    mid = ml[len(ml) // 4: len(ml) - len(ml) // 4] or ml
    per_layer = []
    gaps = defaultdict(Counter)
    pieces = defaultdict(list)
    for i, l in enumerate(mid):
        h = l.z - mid[i - 1].z if i > 0 else None
        if not h or h <= 0 or h > 1:
            continue
        by_dir = defaultdict(list)
        volume = length_all = 0.0
        for x0, y0, x1, y1, d, k in l.segs:
            n = math.hypot(x1 - x0, y1 - y0)
            if k != "sparse" or n < 2.0:
                continue
            a = math.degrees(math.atan2(y1 - y0, x1 - x0)) % 180
            by_dir[int(round(a / 5)) % 36].append((x0, y0, x1, y1, n))
            volume += d * volume_per_mm
            length_all += n
        if length_all <= 0:
            continue
        for k, segs in by_dir.items():
            t = math.radians(k * 5)
            offsets = sorted(-math.sin(t) * (s[0] + s[2]) / 2 + math.cos(t) * (s[1] + s[3]) / 2 for s in segs)
            gaps[k].update(round(b - a, 1) for a, b in zip(offsets, offsets[1:]) if b - a > 0.3)
            pieces[k].extend(s[4] for s in segs)
        share = {k: sum(s[4] for s in v) / length_all for k, v in by_dir.items()}
        per_layer.append((volume / length_all / h, share))
    # Each family of parallel lines: a direction whose pieces lie on lines at
    # one repeated spacing over the layers and are mostly longer than 0.4
    # times that spacing (the joins between neighbouring lines, along the
    # outline, are short pieces far apart).
    spacing = {}
    for k, c in gaps.items():
        if not c:
            continue
        d, n = c.most_common(1)[0]
        if n >= 5 and median(pieces[k]) > 0.4 * d:
            spacing[k] = d
    values = []
    for width, share in per_layer:
        inverse = sum(1 / spacing[k] for k, f in share.items() if k in spacing and f >= 0.1)
        if inverse > 0:
            values.append(100 * width * inverse)
    m = median(values)
    return None if m is None else round(m)


def solid_counts(layers):
    """Solid layers at the bottom and at the top: model layers from the
    lowest (and from the highest) one that hold solid fill but no sparse
    infill. Exact on a model with a flat bottom and top, such as the box
    that compare_peers.sh adds."""
    ml = model_layers(layers)

    def count(order):
        n = 0
        for i in order:
            kinds = {s[5] for s in ml[i].segs}
            if "sparse" in kinds:
                return n
            n += 1
        return None

    return count(range(len(ml))), count(range(len(ml) - 1, -1, -1))


def stated(path, patterns):
    out = {}
    if not os.path.exists(path):
        return out
    with open(path, errors="replace") as f:
        text = f.read()
    for key, pat in patterns.items():
        m = re.findall(pat, text, re.M)
        if m:
            out[key] = m[-1].strip()
    return out


OURS = {"layer": r"^; Layer Thick: (.*)$", "walls": r"^; Profile Number: (.*)$",
        "infill %": r"^; Infill Density: (.*)$", "top": r"^; Top Layers: (.*)$",
        "bottom": r"^; Bottom Layers: (.*)$", "filament dia": r"^; Mat Dia: (.*)$"}
PRUSA = {"layer": r"^; layer_height = (.*)$", "walls": r"^; perimeters = (.*)$",
         "infill %": r"^; fill_density = (\d+)%$", "top": r"^; top_solid_layers = (.*)$",
         "bottom": r"^; bottom_solid_layers = (.*)$", "filament dia": r"^; filament_diameter = (.*)$"}
CURA = {"layer": r"^;Layer height: (.*)$"}
KEYS = ["layer", "walls", "infill %", "top", "bottom", "filament dia"]


def number(v):
    if v is None:
        return "?"
    try:
        return "%g" % float(v)
    except ValueError:
        return v


def measure(path, slicer, dia, flat):
    layers, used, controller = read(path, slicer)
    out = {"layer": layer_height(layers), "walls": walls(layers)}
    if slicer == "cura":
        # Filament diameter from the wall lines: 0.4 mm wide, one layer high.
        h = out["layer"] or 0.2
        e = n = 0.0
        for l in model_layers(layers):
            for x0, y0, x1, y1, d, k in l.segs:
                if k in ("outer", "inner"):
                    e += d
                    n += math.hypot(x1 - x0, y1 - y0)
        if e > 0:
            dia = round(math.sqrt(4 * 0.4 * h * n / e / math.pi), 2)
    out["filament dia"] = dia
    if dia:
        area = math.pi * float(dia) ** 2 / 4
        if controller:
            # Our controller style's E unit is the engine's own: 10 x (1.7 / d)^2
            # units per mm3 (the feed factor of its print parameters), not the
            # 24.05 units per mm of filament of the file's "filament used" line.
            area = UNITS_PER_MM / (10 * (1.7 / float(dia)) ** 2)
        out["infill %"] = infill(layers, area)
    if flat:
        out["bottom"], out["top"] = solid_counts(layers)
    return out, used


def main(works):
    print("%-14s %-12s %-9s %s  %s" % ("model", "slicer", "", "  ".join("%-12s" % k for k in KEYS), "filament"))
    print("(top and bottom are measured on the box only: on curved surfaces the solid fill reaches further)")
    for work in works:
        name = os.path.basename(work.rstrip("/"))
        rows = [("Orv Vavira3", "orv", "orv.gcode", OURS), ("PrusaSlicer", "prusa", "prusa.gcode", PRUSA),
                ("CuraEngine", "cura", "cura.gcode", CURA)]
        # A slicer whose output is absent (not run) has no rows.
        results = []
        for slicer, kind, g, pat in rows:
            p = os.path.join(work, g)
            if not os.path.exists(p):
                continue
            st = stated(p, pat)
            me, used = measure(p, kind, st.get("filament dia"), name.startswith("box"))
            results.append((slicer, st, me, used))
        if not results:
            continue
        ref = next((r[3] for r in results if r[0] == "PrusaSlicer"), 0.0)
        for slicer, st, me, used in results:
            rel = ""
            if ref > 0 and slicer != "PrusaSlicer":
                rel = " (%+.1f %% against PrusaSlicer)" % (100 * (used - ref) / ref)
            print("%-14s %-12s %-9s %s  %.0f mm%s" % (name, slicer, "stated",
                                                       "  ".join("%-12s" % number(st.get(k)) for k in KEYS),
                                                       used, rel))
            print("%-14s %-12s %-9s %s" % ("", "", "measured", "  ".join("%-12s" % number(me.get(k)) for k in KEYS)))
        keys = KEYS if name.startswith("box") else [k for k in KEYS if k not in ("top", "bottom")]
        differ = [k for k in keys if len({number(r[2].get(k)) for r in results}) != 1
                  or number(results[0][2].get(k)) == "?"]
        print("%-14s measured values %s" % (name, "equal for the slicers run" if not differ else
                                            "differ in: " + ", ".join(differ)))


if __name__ == "__main__":
    main(sys.argv[1:])
