#!/usr/bin/env python3
"""Prints the filament (mm) that the support of each G-code file uses: our
paths with the support fill IDs (dense 2000, sparse 2100 as shipped), and
PrusaSlicer's "Support material" and "Support material interface" moves.

Usage: bench/support_filament.py file.gcode ...
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gcode_facts  # noqa: E402

SUPPORT_IDS = {2000, 2100}
PRUSA_SUPPORT = {"Support material", "Support material interface"}


def support_mm(path):
    # Tag every extruding move with the kind of path it belongs to: our
    # path headers name the path's ID, PrusaSlicer's ;TYPE: lines its role.
    prusa = False
    with open(path, errors="replace") as f:
        head = f.read(4096)
        prusa = "PrusaSlicer" in head
    saved = (gcode_facts.OUR_KIND, gcode_facts.PRUSA_KIND)
    try:
        gcode_facts.OUR_KIND = {**saved[0], **{i: "support" for i in SUPPORT_IDS}}
        gcode_facts.PRUSA_KIND = {**saved[1], **{t: "support" for t in PRUSA_SUPPORT}}
        layers, total, _ = gcode_facts.read(path, "prusa" if prusa else "orv")
    finally:
        gcode_facts.OUR_KIND, gcode_facts.PRUSA_KIND = saved
    sup = sum(s[4] for l in layers for s in l.segs if s[5] == "support")
    return sup, total


def main(paths):
    for p in paths:
        sup, total = support_mm(p)
        print(f"{p}: support {sup:.0f} mm of {total:.0f} mm filament")


if __name__ == "__main__":
    main(sys.argv[1:])
