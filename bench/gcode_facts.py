#!/usr/bin/env python3
"""Settings read back from the outputs of bench/compare_peers.sh, and the
filament each print uses.

Usage: gcode_facts.py WORK_DIR ...   (each holding orv.gcode, prusa.gcode,
cura.gcode and cura.log of one model)

Our file and PrusaSlicer's state every compared setting in their setting
blocks. CuraEngine's file states only the layer height; its other values come
from the log of the settings it sliced with (-v), the infill density from the
grid line distance it used (line width x 100 x 2 / distance).
The filament is what the extrusion moves push: E advances of moves in X or Y
(absolute or relative E, "G92" resets), in mm of filament. Our Classic style
counts E in extrusion units (24.05 per mm of 1.75 mm filament, the factor of
its own "filament used [mm]" line); the Klipper styles count millimetres.
"""
import os
import re
import sys


def filament(path):
    absolute, e, x, y, total = True, 0.0, None, None, 0.0
    with open(path, errors="replace") as f:
        for line in f:
            line = line.split(";", 1)[0].strip()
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
                    if t[:1] in "XYE" and len(t) > 1:
                        try:
                            w[t[0]] = float(t[1:])
                        except ValueError:
                            pass
                nx, ny = w.get("X", x), w.get("Y", y)
                if "E" in w:
                    d = w["E"] - e if absolute else w["E"]
                    if absolute:
                        e = w["E"]
                    if d > 0 and (nx != x or ny != y):
                        total += d
                x, y = nx, ny
    return total


def grab(path, patterns):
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
CURA_GCODE = {"layer": r"^;Layer height: (.*)$"}
CURA_LOG = {"walls": r'-s wall_line_count="([^"]*)"', "line distance": r'-s infill_line_distance="([^"]*)"',
            "top": r'-s top_layers="([^"]*)"', "bottom": r'-s bottom_layers="([^"]*)"',
            "filament dia": r'-e0 .*?-s material_diameter="([^"]*)"'}
KEYS = ["layer", "walls", "infill %", "top", "bottom", "filament dia"]


def number(v):
    try:
        return "%g" % float(v)
    except ValueError:
        return v


def main(works):
    print("%-14s %-12s %s  %s" % ("model", "slicer", "  ".join("%-12s" % k for k in KEYS), "filament"))
    for work in works:
        name = os.path.basename(work.rstrip("/"))
        cura = grab(os.path.join(work, "cura.gcode"), CURA_GCODE)
        cura.update(grab(os.path.join(work, "cura.log"), CURA_LOG))
        if "line distance" in cura:
            try:
                cura["infill %"] = "%.0f" % (0.4 * 100 * 2 / float(cura.pop("line distance")))
            except (ValueError, ZeroDivisionError):
                pass
        rows = [("Orv Vavira3", "orv.gcode", grab(os.path.join(work, "orv.gcode"), OURS)),
                ("PrusaSlicer", "prusa.gcode", grab(os.path.join(work, "prusa.gcode"), PRUSA)),
                ("CuraEngine", "cura.gcode", cura)]
        used = {}
        for slicer, g, _ in rows:
            p = os.path.join(work, g)
            used[slicer] = filament(p) if os.path.exists(p) else 0.0
        if grab(os.path.join(work, "orv.gcode"), {"style": r"^; GCode Style: (.*)$"}).get("style") == "Classic":
            used["Orv Vavira3"] /= 24.05
        ref = used["PrusaSlicer"]
        for slicer, _, vals in rows:
            rel = ""
            if ref > 0 and slicer != "PrusaSlicer":
                rel = " (%+.1f %% against PrusaSlicer)" % (100 * (used[slicer] - ref) / ref)
            cells = "  ".join("%-12s" % number(vals.get(k, "?")) for k in KEYS)
            print("%-14s %-12s %s  %.0f mm%s" % (name, slicer, cells, used[slicer], rel))


if __name__ == "__main__":
    main(sys.argv[1:])
