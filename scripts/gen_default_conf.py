#!/usr/bin/env python3
"""Writes Data/default.conf, the program's default print configuration.

The settings are declared below as a readable table; the script writes them
as a parameter-tree JSON file in exactly the layout that the tree's own
writer produces (Boost.PropertyTree's pretty JSON: every scalar a string,
floats as "%f", range bounds with 17 significant digits), so reading the file
and writing it back gives the same bytes.

Usage: scripts/gen_default_conf.py [output path]   (default: Data/default.conf)
"""

import os
import sys

CONFIG_VERSION = 330
CONFIG_TIP = "Default settings: 0.4 mm nozzle, 1.75 mm PLA"

# Item type codes.
T_SECTION, T_TAB, T_INT, T_FLOAT, T_CHECK, T_TEXT, T_LIST, T_TEXT7, T_TEXT8, T_INTSTR, T_GROUP = (
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)

# Display priorities: Basic, Advance, Expert, and never listed.
BASIC, ADVANCE, EXPERT, HIDDEN = 0, 3, 6, 9

PER_SET = 5


class Item:
    def __init__(self, key, desc, tip, typ, prior, inherit=0, ver=None,
                 ints=None, floats=None, strs=None, rng=None, children=None):
        if "." in key:
            raise ValueError("item key must not contain '.': %r" % key)
        self.key, self.desc, self.tip = key, desc, tip
        self.type, self.prior, self.inherit, self.ver = typ, prior, inherit, ver
        self.ints, self.floats, self.strs, self.rng = ints, floats, strs, rng
        self.children = children or []


# ---- constructors -------------------------------------------------------

def section(sid, key, desc, children):
    return sid, Item(key, desc, CONFIG_TIP if sid == 1 else desc, T_SECTION, BASIC,
                     ver=CONFIG_VERSION, children=children)


def tab(desc, key, tip, children):
    return Item(key, desc, tip, T_TAB, BASIC, children=children)


def group(desc, tip, children):
    """A group header, shown from the lowest level at which one of its items is."""
    return Item(desc, desc, tip, T_GROUP, min(c.prior for c in children), children=children)


def integer(desc, value, tip, prior=ADVANCE, rng=None, key=None):
    return Item(key or desc, desc, tip, T_INT, prior, ints=[value], rng=rng)


def real(desc, value, tip, prior=ADVANCE, rng=None, key=None):
    return Item(key or desc, desc, tip, T_FLOAT, prior, floats=[value], rng=rng)


def check(desc, value, tip, prior=ADVANCE, children=None, key=None):
    return Item(key or desc, desc, tip, T_CHECK, prior, ints=[value], children=children)


def choice(desc, options, index, tip, prior=ADVANCE, key=None):
    return Item(key or desc, desc, tip, T_LIST, prior, ints=[index], strs=list(options))


def text(desc, value, tip, prior=ADVANCE, typ=T_TEXT, key=None):
    return Item(key or desc, desc, tip, typ, prior, strs=[value])


def value_sets(desc, names, index, tip, children, prior=BASIC, key=None):
    """A list whose per-set children hold one value per set name."""
    for c in children:
        n = len(c.ints if c.type in (T_INT, T_CHECK, T_LIST) else
                c.floats if c.type == T_FLOAT else c.strs)
        if c.inherit != PER_SET or n != len(names):
            raise ValueError("%s: child %s has %d values for %d sets" % (desc, c.desc, n, len(names)))
    return Item(key or desc, desc, tip, T_LIST, prior, ints=[index], strs=list(names),
                children=children)


def per_set_int(desc, values, tip, prior=ADVANCE, rng=None):
    return Item(desc, desc, tip, T_INT, prior, inherit=PER_SET, ints=list(values), rng=rng)


def per_set_real(desc, values, tip, prior=ADVANCE, rng=None):
    return Item(desc, desc, tip, T_FLOAT, prior, inherit=PER_SET, floats=list(values), rng=rng)


# ---- the settings ------------------------------------------------------

FILL_MODES = ["Line", "ZigZag", "Cross", "Concentric", "Hexagon", "Gyroid", "3D Honeycomb"]
NOZZLES = ["0.2mm", "0.4mm", "0.5mm", "0.6mm", "0.8mm", "1.0mm"]

# Printer models: name, model ID, build size X/Y/Z, origin X/Y/Z, nozzles,
# and for two-nozzle models the build size and origin usable by both nozzles.
PRINTERS = [
    ("OrvVega",    10102, (140, 140, 140), (-70, -70, 0),   1, None),
    ("OrvLark",    10104, (100, 100, 100), (-50, -50, 0),   1, None),
    ("OrvPlover",  10105, (100, 100, 80),  (-50, -50, 0),   1, None),
    ("OrvVega2",   10110, (150, 150, 150), (-75, -75, 0),   1, None),
    ("OrvPellan",  10111, (200, 200, 200), (-100, -100, 0), 1, None),
    ("OrvLark2",   10112, (120, 120, 120), (-60, -60, 0),   1, None),
    ("OrvVega3",   10113, (180, 180, 180), (-90, -90, 0),   1, None),
    ("OrvPlover+", 10114, (120, 120, 100), (-60, -60, 0),   1, None),
    ("OrvTern",    10115, (220, 220, 220), (-110, -110, 0), 2, ((200, 220, 220), (-100, -110, 0))),
    ("OrvHeron",   10116, (250, 250, 300), (0, 0, 0),       1, None),
    ("OrvWren",    10117, (160, 160, 160), (0, 0, 0),       1, None),
    ("OrvKite",    10118, (300, 300, 300), (0, 0, 0),       2, ((280, 300, 300), (0, 0, 0))),
    ("Pellan2",    10119, (300, 300, 400), (-150, -150, 0), 2, ((280, 300, 400), (-140, -150, 0))),
    ("OrvRook",    10120, (350, 350, 350), (0, 0, 0),       2, ((330, 350, 350), (0, 0, 0))),
    ("OrvLark3",   10135, (220, 220, 250), (0, 0, 0),       1, None),
]
DEFAULT_PRINTER = "OrvLark3"

# Materials: name, ID, nozzle and platform temperature, shrink X/Y/Z (%),
# density (g/cm3), speed ratio, filament diameter (mm).
MATERIALS = [
    ("PLA",  66024, 210, 60,  (0.0, 0.0, 0.0), 1.24, 1.0, 1.75),
    ("ABS",  65768, 250, 100, (0.5, 0.5, 0.5), 1.04, 1.0, 1.75),
    ("PETG", 66792, 235, 80,  (0.2, 0.2, 0.2), 1.27, 0.9, 1.75),
    ("TPU",  66280, 220, 50,  (0.0, 0.0, 0.0), 1.21, 0.35, 1.75),
]

# Material and printer model identifiers are names, not amounts: every
# positive 32-bit value is one. The program gives its own materials IDs up to
# 0x8FFFFFF, material databases and printers report theirs as 32-bit
# numbers, and print files keep both as such; 0 and below name nothing.
ID_RANGE = (1, 2147483647)

# Speed modes with the speeds (mm/s) and accelerations (mm/s2) of each.
SPEED_MODES = ["Fine", "Normal", "Fast", "Turbo"]
PROFILE_RATIO = {"Fine": 0.6, "Normal": 1.0, "Fast": 1.2, "Turbo": 1.4}
INFILL_RATIO = {"Fine": 0.7, "Normal": 1.0, "Fast": 1.3, "Turbo": 1.6}


def speeds(normal, ratio):
    return [round(normal * ratio[m], 1) for m in SPEED_MODES]


def model_children():
    n = len(PRINTERS)
    def col(f):
        return [f(p) for p in PRINTERS]
    def two(p):
        return p[5] if p[5] else (p[2], p[3])
    kids = [per_set_int("Model ID", col(lambda p: p[1]), "Printer model number", HIDDEN, ID_RANGE)]
    for i, axis in enumerate("XYZ"):
        kids.append(per_set_real("Build Size " + axis, col(lambda p: p[2][i]),
                                 "Build volume along %s (mm)" % axis, EXPERT, (1, 2000)))
    for i, axis in enumerate("XYZ"):
        kids.append(per_set_real("Origin " + axis, col(lambda p: p[3][i]),
                                 "Lowest %s of the build volume (mm)" % axis, EXPERT, (-1000, 1000)))
    for i, axis in enumerate("XYZ"):
        kids.append(per_set_real("Build Size %s_2N" % axis, col(lambda p: two(p)[0][i]),
                                 "Build volume along %s reachable by both nozzles (mm)" % axis,
                                 EXPERT, (1, 2000)))
    for i, axis in enumerate("XYZ"):
        kids.append(per_set_real("Origin %s_2N" % axis, col(lambda p: two(p)[1][i]),
                                 "Lowest %s of the volume reachable by both nozzles (mm)" % axis,
                                 EXPERT, (-1000, 1000)))
    assert all(len(k.ints or k.floats) == n for k in kids)
    return kids


def material_children():
    col = lambda i: [m[i] for m in MATERIALS]
    return [
        per_set_int("Mat ID", col(1), "Material identifier", HIDDEN, ID_RANGE),
        per_set_int("Mat Temp", col(2), "Nozzle temperature (C)", BASIC, (0, 500)),
        per_set_int("Platform Temp", col(3), "Platform temperature (C)", BASIC, (0, 150)),
        per_set_real("Shrink X", [m[4][0] for m in MATERIALS], "Shrinkage along X (%)", EXPERT, (-10, 10)),
        per_set_real("Shrink Y", [m[4][1] for m in MATERIALS], "Shrinkage along Y (%)", EXPERT, (-10, 10)),
        per_set_real("Shrink Z", [m[4][2] for m in MATERIALS], "Shrinkage along Z (%)", EXPERT, (-10, 10)),
        per_set_real("Mat Density", col(5), "Density of the material (g/cm3)", ADVANCE, (0.1, 20)),
        per_set_real("Mat Speed Ratio", col(6), "Factor applied to every print speed", ADVANCE, (0.1, 3)),
        per_set_real("Mat Dia", col(7), "Filament diameter (mm)", ADVANCE, (1, 3.5)),
    ]


def speed_children():
    P, I = PROFILE_RATIO, INFILL_RATIO
    flat = {m: 1.0 for m in SPEED_MODES}
    rng = (1, 500)
    acc = (10, 20000)
    return [
        per_set_real("Profile Speed", speeds(30, P), "Outer wall speed (mm/s)", ADVANCE, rng),
        per_set_real("Inner Profile Speed", speeds(60, P), "Inner wall speed (mm/s)", ADVANCE, rng),
        per_set_real("Infill Speed", speeds(80, I), "Infill speed (mm/s)", ADVANCE, rng),
        per_set_real("Top Speed", speeds(40, I), "Top surface speed (mm/s)", ADVANCE, rng),
        per_set_real("Bottom Speed", speeds(30, I), "Bottom surface speed (mm/s)", ADVANCE, rng),
        per_set_real("Support Speed", speeds(50, I), "Dense support speed (mm/s)", ADVANCE, rng),
        per_set_real("Support Hatch Speed", speeds(60, I), "Sparse support speed (mm/s)", ADVANCE, rng),
        per_set_real("Jerk Hatch Speed", speeds(30, I), "Speed of short infill lines (mm/s)", EXPERT, rng),
        per_set_real("Raft Base Speed", speeds(15, flat), "Speed of the raft base layers (mm/s)", EXPERT, rng),
        per_set_real("Raft Speed", speeds(30, flat), "Speed of the upper raft layers (mm/s)", EXPERT, rng),
        per_set_real("Jump Speed", speeds(120, flat), "Travel speed (mm/s)", ADVANCE, rng),
        per_set_real("Profile PrintAcc", speeds(1000, flat), "Wall acceleration (mm/s2)", EXPERT, acc),
        per_set_real("Infill PrintAcc", speeds(1000, flat), "Inner wall, skin and infill acceleration (mm/s2)", EXPERT, acc),
        per_set_real("Support PrintAcc", speeds(1000, flat), "Support acceleration (mm/s2)", EXPERT, acc),
        per_set_real("Raft PrintAcc", speeds(500, flat), "Raft acceleration (mm/s2)", EXPERT, acc),
    ]


QUALITIES = [("0.1mm", 0.1), ("0.15mm", 0.15), ("0.2mm", 0.2), ("0.25mm", 0.25), ("0.3mm", 0.3)]


def slice_section():
    layers = group("Layers", "Layer heights", [
        value_sets("Slice Quality", [q[0] for q in QUALITIES], 2,
                   "Layer thickness of the print", [
                       per_set_real("Slice Thick", [q[1] for q in QUALITIES],
                                    "Layer thickness (mm)", ADVANCE, (0.05, 0.6)),
                       per_set_real("Max Slice Thick", [q[1] for q in QUALITIES],
                                    "Thickest adaptive layer (mm); adaptive layers need it above "
                                    "1.1 times the layer thickness", EXPERT, (0.05, 0.8)),
                   ]),
        real("Thick Ratio", 1.0, "Slope budget of an adaptive layer", EXPERT, (0.01, 10)),
        text("Custom Thick", "", "Layer thickness per Z range: [from, to, thickness] ...", EXPERT, T_TEXT7),
        real("Chord Error", 0.01, "Tolerance of slicing and offsets (mm)", EXPERT, (0.001, 0.1)),
        real("Profile Gap", 3.0, "Largest gap closed when joining slice lines (mm)", EXPERT, (0, 20)),
        real("Layer Thick", 0.2, "Thickness of the current layer, set per layer while slicing", HIDDEN,
             (0.001, 10)),
    ])
    shells = group("Walls", "Outer and inner walls", [
        integer("Profile Number", 2, "Number of walls; -1 alternates one and two", BASIC, (-1, 20)),
        real("Profile Width", 0.5, "Outer wall line width (mm)", ADVANCE, (0.1, 2)),
        real("Inner Profile Width", 0.5, "Inner wall line width (mm)", ADVANCE, (0.1, 2)),
        real("Profile Tolerance", 0.0, "Moves the outer wall outwards by half this value (mm)", EXPERT, (-1, 1)),
        check("Thin Wall", 0, "Print walls thinner than two lines", ADVANCE),
        real("Fuse Radius", 0.0, "Radius within which close slice regions are fused (mm)", EXPERT, (0, 5)),
        check("Hole Shrink", 0, "Shrink holes of the outer wall to compensate their shrinkage", EXPERT, [
            real("Shrink Radius", 10.0, "Holes up to this radius are shrunk (mm)", EXPERT, (0, 100)),
            real("Shrink ratio", 0.0, "Hole shrink ratio", EXPERT, (0, 1)),
            real("Max Shrink", 0.5, "Largest hole shrink (mm)", EXPERT, (0, 5)),
            integer("Rod Shrink", 0, "Rod shrink, twice the value in micrometres", EXPERT, (0, 1000)),
        ]),
    ])
    skins = group("Top and Bottom", "Solid top and bottom layers", [
        check("Level Enable", 1, "Print solid layers at top and bottom surfaces", ADVANCE, [
            real("Level Angle", 30.0, "Surfaces within this angle of horizontal are solid (degrees)", EXPERT, (0, 89)),
            integer("Top Layers", 4, "Number of solid top layers", ADVANCE, (0, 100)),
            integer("Bottom Layers", 4, "Number of solid bottom layers", ADVANCE, (0, 100)),
            real("Min Level Area", 5.0, "Smaller flat surfaces are ignored (mm2)", EXPERT, (0, 1000)),
        ]),
        real("Top Width", 0.5, "Top surface line width (mm)", ADVANCE, (0.1, 2)),
        real("Bottom Width", 0.5, "Bottom surface line width (mm)", ADVANCE, (0.1, 2)),
        choice("Top Fill", FILL_MODES, 1, "Pattern of the top and bottom surfaces", ADVANCE),
        real("Bottom Overlap", 0.5, "Overlap of bottom lines with the walls", EXPERT, (0, 2)),
    ])
    infill = group("Infill", "Sparse infill", [
        integer("Infill Density", 20, "Infill density (%)", BASIC, (0, 100)),
        choice("Inner Fill", FILL_MODES, 1, "Infill pattern", ADVANCE),
        real("Infill Width", 0.5, "Infill line width (mm)", ADVANCE, (0.1, 2)),
        real("Fill Hatch Angle", 45.0, "Direction of the infill lines (degrees)", EXPERT, (-360, 360)),
        text("Custom Angle", "", "Infill directions by layer, separated by commas (degrees)", EXPERT),
        integer("Angle Increase", 90, "Turn of the infill direction from layer to layer (degrees)", EXPERT, (0, 180)),
        real("Fill Increase", 0.0, "Shift of the infill lines from layer to layer (mm)", EXPERT, (0, 10)),
        real("Profile Overlap", 0.2, "Overlap of infill and top lines with the walls", EXPERT, (0, 2)),
        choice("Hatch Profile", ["Never", "Odd layers", "Always"], 0,
               "Border lines around filled areas", EXPERT),
        integer("Full Fill Area", 10, "Islands up to this area are filled solid (mm2)", EXPERT, (0, 1000)),
        real("Fill Expand", 2.0, "Growth of the solid regions into the infill (mm)", EXPERT, (0.01, 20)),
    ])
    support = group("Support", "Supports under overhangs", [
        check("Support Enable", 0, "Generate supports", BASIC, [
            real("Support Angle", 40.0, "Overhangs steeper than this angle get support (degrees)", ADVANCE, (1, 89)),
            integer("Support Layers", 3, "Dense layers at the top of a support", ADVANCE, (0, 20)),
            real("Min Support Area", 5.0, "Smaller overhangs get no support (mm2)", ADVANCE, (0, 1000)),
            integer("Support Density", 20, "Sparse support density (%)", ADVANCE, (0, 100)),
            real("Support Width", 0.6, "Support line width (mm)", ADVANCE, (0.1, 2)),
            real("Support Smooth", 0.0, "Closing radius of the support region (mm)", EXPERT, (0, 10)),
            real("Support Expand", 2.0, "Growth of the support regions (mm)", EXPERT, (0, 10)),
            real("Support Stretch Angle", 0.0, "Widening of supports towards the platform (degrees)", EXPERT, (-30, 30)),
            real("Min Suspend Edge Lenght", 5.0, "Shorter hanging edges get no support (mm)", EXPERT, (0, 1000)),
            real("Suspend Lift", 1.0, "Lift of edge and point supports (mm)", EXPERT, (0, 10)),
            real("Space of Part Support", 0.3, "Gap between model and support (mm)", ADVANCE, (0, 5)),
            integer("Support Bond", 20, "Bond between support top and model (% of a layer)", EXPERT, (0, 150)),
            real("Support Hatch Angle", 15.0, "Direction of the dense support lines (degrees)", EXPERT, (-360, 360)),
            real("Support Sparse Angle", 105.0, "Direction of the sparse support lines (degrees)", EXPERT, (-360, 360)),
            check("Support Profile", 0, "Border line around the sparse support", EXPERT),
            choice("Support Fill", FILL_MODES, 1, "Sparse support pattern", EXPERT),
        ]),
    ])
    raft = group("Raft and Brim", "Raft under the model, brim around it", [
        check("Raft Enable", 1, "Print a raft under the model", BASIC, [
            # The job raft prints at most four raft layers.
            integer("Raft Layer", 4, "Number of raft layers", ADVANCE, (0, 4)),
            real("Raft Thick", 0.25, "Raft layer thickness (mm)", ADVANCE, (0.05, 1)),
            real("Raft Expand", 0.0, "Growth of the raft around the model, 0 for automatic (mm)", ADVANCE, (0, 50)),
            choice("Raft Mode", ["Outline", "ZigZag", "Concentric"], 0, "Raft pattern", EXPERT),
            real("Raft Width", 0.4, "Raft line width (mm)", EXPERT, (0.1, 3)),
        ]),
        integer("First Layer Brim", 0, "Brim lines around the first layer, without raft", ADVANCE, (0, 50)),
    ])
    path = [
        choice("Profile Start", ["Nearest", "Convex corner", "Concave corner", "Aligned", "Scattered"], 3,
               "Where wall loops start", ADVANCE),
        choice("Layer Start", ["Fixed point", "Layer centre", "Lowest corner", "Highest corner",
                               "Far corner", "Random", "Previous layer"], 0,
               "Where every layer starts", EXPERT),
        integer("Layer Start X", 0, "X of the fixed layer start point (mm)", EXPERT, (-1000, 1000)),
        integer("Layer Start Y", 0, "Y of the fixed layer start point (mm)", EXPERT, (-1000, 1000)),
        check("Infill First", 0, "Print infill before the walls", EXPERT),
        check("Support First", 0, "Print supports before the model", EXPERT),
        integer("Joint Size", 80, "Seam joint length (% of the wall width)", EXPERT, (0, 500)),
        check("Joint Cross", 0, "Reverse the direction of seam joints", EXPERT),
        real("Joint Extend", 5.0, "Search distance of seam joints (mm)", EXPERT, (0, 50)),
        real("Jerk Length", 0.0, "Length of short moves printed at the jerk speed (mm)", EXPERT, (0, 10)),
        real("Z Hop Distance", 0.0, "Lift of the nozzle on travel moves (mm)", ADVANCE, (0, 10)),
        real("Short Profile Length", 30.0, "Walls shorter than this print slower (mm)", EXPERT, (0, 1000)),
        real("Slowest Speed", 10.0, "Lowest speed of slowed walls and layers (mm/s)", ADVANCE, (1, 100)),
        real("Min Layer Time", 10.0, "Layers print at least this long (s)", ADVANCE, (0, 300)),
        real("String Factor", 50.0, "Tail length of a path (%)", EXPERT, (0, 100)),
        real("Ending Factor", 0.0, "Extrusion along the tail of a path (%)", EXPERT, (0, 100)),
        choice("Reset Extrude Axis", ["Never", "First layer", "Every layer", "Every path"], 0,
               "When the extrusion axis is reset", EXPERT),
    ]
    id_rng = (1, 1000000)
    ids = group("Path Types", "Identifiers of the kinds of paths", [
        integer("Profile ID", 100, "Outer wall paths", HIDDEN, id_rng),
        integer("Inner Profile ID", 200, "Inner wall paths", HIDDEN, id_rng),
        integer("Top ID", 1000, "Top surface paths", HIDDEN, id_rng),
        integer("Bottom ID", 1100, "Bottom surface paths", HIDDEN, id_rng),
        integer("Infill ID", 1200, "Infill paths", HIDDEN, id_rng),
        integer("Support ID", 2000, "Dense support paths", HIDDEN, id_rng),
        integer("Support Hatch ID", 2100, "Sparse support paths", HIDDEN, id_rng),
        integer("Raft ID", 3000, "First of the ten raft path identifiers", HIDDEN, id_rng),
    ])
    nozzle_rng = (0, 2)
    nozzles = group("Nozzle Use", "Which extruder (0 to 2) prints each kind of path", [
        integer("Profile Nozzle", 0, "Extruder of the outer walls", EXPERT, nozzle_rng),
        integer("Inner Profile Nozzle", 0, "Extruder of the inner walls", EXPERT, nozzle_rng),
        integer("Top Nozzle", 0, "Extruder of the top surfaces", EXPERT, nozzle_rng),
        integer("Bottom Nozzle", 0, "Extruder of the bottom surfaces", EXPERT, nozzle_rng),
        integer("Infill Nozzle", 0, "Extruder of the infill", EXPERT, nozzle_rng),
        integer("Support Nozzle", 1, "Extruder of the dense support", EXPERT, nozzle_rng),
        integer("Support Hatch Nozzle", 1, "Extruder of the sparse support", EXPERT, nozzle_rng),
        integer("Raft Nozzle", 0, "Extruder of the three lower raft layers", EXPERT, nozzle_rng),
        integer("Raft Top Nozzle", 1, "Extruder of the upper raft layers", EXPERT, nozzle_rng),
    ])
    special = [
        choice("Special Mode", ["Normal", "No sparse infill", "Spiral"], 0,
               "Hollow prints or one continuous spiral wall", ADVANCE),
        check("Purge Tower", 1, "Print a purge tower when two nozzles are used", ADVANCE, [
            integer("Purge Profile", 3, "Walls of the purge tower", EXPERT, (0, 20)),
            integer("Purge Density", 25, "Infill density of the purge tower (%)", EXPERT, (0, 100)),
        ]),
        nozzles,
        group("Material Mix", "Shares of the two drives of a mixing nozzle", [
            integer("Mix Ratio E1", 100, "Share of the first drive (%)", EXPERT, (0, 100)),
            integer("Mix Ratio E2", 0, "Share of the second drive (%)", EXPERT, (0, 100)),
        ]),
        ids,
        integer("Layer Pause", 0, "Pause before this layer, set per layer", HIDDEN, (0, 1)),
        integer("Matched Print Set", 0, "The material print set has been applied", HIDDEN, (0, 1)),
    ]
    return section(1, "Slice", "Slice Settings", [
        tab("Tab_Slice", "Slice", "Layers, walls, infill, support and raft",
            [layers, shells, skins, infill, support, raft]),
        tab("Tab_ScanPath", "Path", "Order and shape of the tool paths", path),
        tab("Tab_Special", "Special", "Special modes and nozzle use", special),
    ])


def print_section():
    tune = (-50, 50)
    return section(16, "Print", "Print Settings", [
        tab("Tab_Print", "Print", "Speeds, extrusion and temperatures", [
            value_sets("Print Speed", SPEED_MODES, 1, "Speed mode", speed_children()),
            choice("First Layer Speed", [str(v) for v in range(20, 101, 10)], 3,
                   "Speed of the first layer (%)", ADVANCE),
            integer("First Layer Feed", 100, "Extrusion of the first layer (%)", ADVANCE, (10, 300)),
            group("Extrusion", "Extrusion factors of the kinds of paths", [
                real("Profile Extrude", 1.0, "Outer wall extrusion factor", EXPERT, (0.1, 3)),
                real("Inner Profile Extrude", 1.0, "Inner wall extrusion factor", EXPERT, (0.1, 3)),
                real("Top Extrude", 1.0, "Top surface extrusion factor", EXPERT, (0.1, 3)),
                real("Bottom Extrude", 1.0, "Bottom surface extrusion factor", EXPERT, (0.1, 3)),
                real("Infill Extrude", 1.0, "Infill extrusion factor", EXPERT, (0.1, 3)),
                real("Support Extrude", 1.0, "Support extrusion factor", EXPERT, (0.1, 3)),
                real("Raft Base Extrude", 2.0, "Raft base extrusion factor", EXPERT, (0.1, 5)),
                real("Raft Extrude", 1.0, "Upper raft extrusion factor", EXPERT, (0.1, 5)),
            ]),
            group("Temperature", "Temperature changes by kind of path", [
                integer("Profile Temp Tune", 0, "Outer wall temperature change (C)", EXPERT, tune),
                integer("Hatch Temp Tune", 0, "Inner wall, skin and infill temperature change (C)", EXPERT, tune),
                integer("Support Temp Tune", 0, "Support temperature change (C)", EXPERT, tune),
                integer("Raft Temp Tune", 0, "Raft temperature change (C)", EXPERT, tune),
            ]),
            group("Retraction", "Filament retraction on travel moves", [
                real("Retract Length", 20.0, "Retraction in extrusion units", ADVANCE, (0, 200)),
                # Extrusion units per second like the length: 24.04 units are
                # 1 mm of 1.75 mm filament, so 960 retracts at 40 mm/s.
                real("Retract Speed", 960.0,
                     "Retraction speed in extrusion units per second (24 units are 1 mm of filament)",
                     EXPERT, (24, 4800)),
                real("Jump Acc", 2000.0, "Travel acceleration (mm/s2)", EXPERT, (10, 20000)),
            ]),
            check("Print Cooling", 1, "Switch the part cooling fan on from the third layer (PLA, PETG; off for ABS)", ADVANCE),
            check("Preheat", 0, "Preheat the nozzle while the platform heats", EXPERT),
            check("Auto Close", 0, "Switch the printer off after printing", EXPERT),
            check("Separate Drive 55", 0, "Drive the second extruder separately", EXPERT),
        ]),
    ])


START_SCRIPT = ("M140 S{plat.temp}\nM104 S{mat.temp}\nG28\nM190 S{plat.temp}\n"
                "M109 S{mat.temp}\nG92 E0")
END_SCRIPT = "M104 S0\nM140 S0\nG91\nG1 Z5 F600\nG90\nG28 X0 Y0\nM84"


def script(name, value, enabled, tip, prior=EXPERT):
    return check("Enable " + name, enabled, "Use the " + tip.lower(), prior, [
        text(name, value, tip, prior, T_TEXT8),
    ])


def machine_section():
    names = [p[0] for p in PRINTERS]
    mats = [m[0] for m in MATERIALS]
    off_rng = (-100, 100)
    extruders = [
        check("Extruder 1", 1, "Use extruder 1", BASIC),
        check("Extruder 2", 0, "Use extruder 2", BASIC),
        check("Extruder 3", 0, "Use extruder 3", EXPERT),
        choice("E1 Dia", NOZZLES, 1, "Nozzle diameter of extruder 1", BASIC),
        choice("E2 Dia", NOZZLES, 1, "Nozzle diameter of extruder 2", BASIC),
        check("High Flow", 0, "High-flow nozzle", ADVANCE),
        choice("E1 Mat", mats, 0, "Material of extruder 1", BASIC),
        choice("E2 Mat", mats, 0, "Material of extruder 2", BASIC),
        choice("E3 Mat", mats, 0, "Material of extruder 3", EXPERT),
    ]
    for e in (1, 2, 3):
        extruders.append(group("Extruder %d Offset" % e, "Position of extruder %d" % e, [
            real("E%d Scale" % e, 1.0, "Extrusion scale of extruder %d" % e, EXPERT, (0.1, 5)),
            real("E%d Offset X" % e, 0.0, "X offset of extruder %d (mm)" % e, EXPERT, off_rng),
            real("E%d Offset Y" % e, 0.0, "Y offset of extruder %d (mm)" % e, EXPERT, off_rng),
            real("E%d Offset Z" % e, 0.0, "Z offset of extruder %d (mm)" % e, EXPERT, off_rng),
        ]))
    scripts = [
        script("Print Start Script", START_SCRIPT, 1, "Script at the start of a print", ADVANCE),
        script("Print End Script", END_SCRIPT, 1, "Script at the end of a print", ADVANCE),
        text("Start Cool Fan Script", "M106 S255", "Script that switches the cooling fan on", EXPERT, T_TEXT8),
        text("Stop Cool Fan Script", "M107", "Script that switches the cooling fan off", EXPERT, T_TEXT8),
        script("Layer Start Script", "", 0, "Script at the start of every layer"),
        script("Layer End Script", "", 0, "Script at the end of every layer"),
        script("Profile Start Script", "", 0, "Script before every wall"),
        script("Profile End Script", "", 0, "Script after every wall"),
        script("Infill Start Script", "", 0, "Script before every infill path"),
        script("Infill End Script", "", 0, "Script after every infill path"),
        script("Support Start Script", "", 0, "Script before every support path"),
        script("Support End Script", "", 0, "Script after every support path"),
        script("Path Start Script", "", 0, "Script before every path"),
        script("Path End Script", "", 0, "Script after every path"),
        text("E1 Switch", "T0", "Script that switches to extruder 1", EXPERT, T_TEXT8),
        text("E2 Switch", "T1", "Script that switches to extruder 2", EXPERT, T_TEXT8),
        text("E3 Switch", "T2", "Script that switches to extruder 3", EXPERT, T_TEXT8),
    ]
    return section(256, "Machine", "Machine Settings", [
        tab("Tab_Machine", "Printer", "Printer model and output", [
            value_sets("Model Name", names, names.index(DEFAULT_PRINTER), "Printer model",
                       model_children()),
            choice("GCode Style", ["Classic", "Klipper", "Klipper without thumbnail"], 0,
                   "Dialect of written G-code", ADVANCE),
            check("Output GCode", 0, "Save print files as G-code", ADVANCE),
            check("Compact Code", 0, "Write moves in compact form", EXPERT),
        ]),
        tab("Tab_Extruder", "Extruder", "Extruders, nozzles and materials", extruders),
        tab("Tab_Script", "Script", "Machine scripts", scripts),
    ])


def material_section():
    return section(4096, "Material", "Material Library", [
        tab("Tab_MaterialLib", "Mat lib", "Stored materials", [
            value_sets("Mat Name", [m[0] for m in MATERIALS], 0, "Material", material_children()),
        ]),
    ])


def settings():
    return [slice_section(), print_section(), machine_section(), material_section()]


# ---- writer ------------------------------------------------------------

def escape(s):
    out = []
    for ch in s.encode("utf-8"):
        if ch in (0x20, 0x21) or 0x23 <= ch <= 0x2E or 0x30 <= ch <= 0x5B or ch >= 0x5D:
            out.append(bytes([ch]))
        elif ch == 0x08: out.append(b"\\b")
        elif ch == 0x0C: out.append(b"\\f")
        elif ch == 0x0A: out.append(b"\\n")
        elif ch == 0x0D: out.append(b"\\r")
        elif ch == 0x09: out.append(b"\\t")
        elif ch == 0x2F: out.append(b"\\/")
        elif ch == 0x22: out.append(b'\\"')
        elif ch == 0x5C: out.append(b"\\\\")
        else: out.append(b"\\u%04X" % ch)
    return b"".join(out)


# A JSON node: str (a value), list of nodes (an array) or list of (name, node)
# pairs (an object); written exactly as the property tree's pretty writer does.
class Obj(list):
    pass


def write_node(out, node, indent):
    pad = b" " * (4 * (indent + 1))
    if isinstance(node, str):
        out.append(b'"' + escape(node) + b'"')
    elif isinstance(node, Obj):
        out.append(b"{\n")
        for i, (name, child) in enumerate(node):
            out.append(pad + b'"' + escape(name) + b'": ')
            write_node(out, child, indent + 1)
            out.append(b",\n" if i + 1 < len(node) else b"\n")
        out.append(b" " * (4 * indent) + b"}")
    else:
        out.append(b"[\n")
        for i, child in enumerate(node):
            out.append(pad)
            write_node(out, child, indent + 1)
            out.append(b",\n" if i + 1 < len(node) else b"\n")
        out.append(b" " * (4 * indent) + b"]")


def attrs(item):
    a = Obj([("Desc", item.desc), ("Tip", item.tip), ("Type", str(item.type)),
             ("Prior", str(item.prior)), ("Inherit", str(item.inherit)), ("Link", "1")])
    if item.type == T_SECTION:
        a.append(("Ver", str(item.ver)))
    if item.type in (T_INT, T_CHECK, T_LIST, T_INTSTR):
        a.append(("integer", [str(v) for v in item.ints]))
    if item.type == T_FLOAT:
        a.append(("float", ["%f" % v for v in item.floats]))
    if item.type in (T_INT, T_FLOAT) and item.rng and item.rng[1] > item.rng[0]:
        a.append(("Range", Obj([("min", "%.17g" % item.rng[0]), ("max", "%.17g" % item.rng[1])])))
    if item.type in (T_TEXT, T_LIST, T_TEXT7, T_TEXT8, T_INTSTR) and item.strs:
        a.append(("str", list(item.strs)))
    return a


def item_node(item):
    node = Obj([(item.key, attrs(item))])
    if item.children:
        node.append(("SubItems", [item_node(c) for c in item.children]))
    return node


def check_unique(sections):
    seen = set()
    def walk(item):
        if item.desc in seen:
            raise ValueError("duplicate Desc %r" % item.desc)
        seen.add(item.desc)
        for c in item.children:
            walk(c)
    for _, s in sections:
        walk(s)


def render():
    sections = sorted(settings(), key=lambda s: s[0])
    check_unique(sections)
    root = Obj([(str(sid), item_node(item)) for sid, item in sections])
    out = []
    write_node(out, root, 0)
    out.append(b"\n")
    return b"".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "Data", "default.conf")
    data = render()
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
