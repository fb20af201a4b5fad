#!/usr/bin/env python3
"""Writes the shipped default configuration with the settings compared
against other slicers (0.2 mm layers, 15 % infill, 4 top and bottom layers,
1.75 mm filament, no support, no raft) set in every value of each item.

Usage: bench/equal_conf.py default.conf out.conf
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from conf_set import write  # noqa: E402

# Every value of an item is set: the engine reads the one that its chooser
# ("Slice Quality", "Print Speed", the material) selects, not the first.
want = {"Slice Thick": ("float", "0.200000"), "Layer Thick": ("float", "0.200000"),
        "Profile Number": ("integer", "2"), "Infill Density": ("integer", "15"),
        "Top Layers": ("integer", "4"), "Bottom Layers": ("integer", "4"),
        "Mat Dia": ("float", "1.750000"),
        "Support Enable": ("integer", "0"), "Raft Enable": ("integer", "0"),
        "Compact Code": ("integer", "0")}
write(sys.argv[1], sys.argv[2], want)
