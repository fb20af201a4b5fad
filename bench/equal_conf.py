#!/usr/bin/env python3
"""Writes the shipped default configuration with the settings compared
against other slicers (0.2 mm layers, 15 % infill, 4 top and bottom layers,
1.75 mm filament, no support, no raft) set in every value of each item.

Usage: bench/equal_conf.py default.conf out.conf
"""
import json
import sys

# Every value of an item is set: the engine reads the one that its chooser
# ("Slice Quality", "Print Speed", the material) selects, not the first.
want = {"Slice Thick": ("float", "0.200000"), "Layer Thick": ("float", "0.200000"),
        "Profile Number": ("integer", "2"), "Infill Density": ("integer", "15"),
        "Top Layers": ("integer", "4"), "Bottom Layers": ("integer", "4"),
        "Mat Dia": ("float", "1.750000"),
        "Support Enable": ("integer", "0"), "Raft Enable": ("integer", "0"),
        "Compact Code": ("integer", "0")}
tree = json.load(open(sys.argv[1]))


def walk(o):
    if isinstance(o, dict):
        d = o.get("Desc")
        if d in want and want[d][0] in o:
            o[want[d][0]] = [want[d][1]] * len(o[want[d][0]])
        for v in o.values():
            walk(v)
    elif isinstance(o, list):
        for v in o:
            walk(v)


walk(tree)
json.dump(tree, open(sys.argv[2], "w"), indent=4)
