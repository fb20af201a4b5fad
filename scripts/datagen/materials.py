"""Material profile databases Data/vendor.fmd (single nozzle), vendor_d.fmd
(two nozzles) and vendor_h.fmd (high-flow nozzle).

One material per line: the lower-case hex of the material's compact JSON text
and a line feed. The text is the one the program's own material writer
produces (keys in its order, numbers printed the cJSON way, floats from their
single-precision values, derived values recomputed as the writer does), but
for the raft's width and extrusion, which the sets carry as reviewed below
where the writer would derive them from the nozzle alone. Every material of
the default configuration's "Mat Name" list gets a record with print sets for
any printer (-1), every nozzle of "E1 Dia", every "Slice Quality" layer below
that nozzle and the qualities Normal, Fine, Fast and Turbo. Lock codes ("m1")
stay empty: brand codes are settings, never data.

The window writes the matched set over its configuration, so the sets start
from the default configuration's own print values, which are those of a
0.4 mm nozzle: a 0.4 mm PLA set at 0.2 mm layers in the single-nozzle
database gives back exactly the configuration's widths, speeds of each speed
mode, accelerations, travel speed, overlap, bottom extrusion and raft. From
there:
- widths follow the nozzle;
- speeds are the configuration's speeds of the set's quality. A nozzle below
  0.4 mm prints slower by the square root of its size against 0.4 mm (thin
  lines cool faster and show every wobble). No path asks for more plastic
  than the hot end melts of the material (MELT_RATE), so thick layers and
  wide nozzles print slower. A soft material does not print faster in the
  fast qualities: its feeder, not the hot end, sets its pace. The engine
  slows every model path by the material's speed ratio ("Mat Speed Ratio")
  itself, so the sets hold the speeds before that ratio;
- the raft is the configuration's raft scaled to the nozzle: the job raft
  lays its base lines 8 raft widths apart (4 under raft layers of 0.19 mm and
  less) and its top lines 2 widths apart, so the raft width stays at most
  the nozzle and small enough for base lines at most RAFT_BASE_GAP apart;
  the extrusion factors then make base lines twice the nozzle wide and top
  lines one nozzle wide, as the configuration's raft does. The raft is not
  slowed by the material's speed ratio, so its sets carry it;
- the databases differ by the print head: two nozzles make a heavier head
  (every speed times 0.9), a high-flow nozzle melts more (melt rate and the
  speeds bound by it times 1.6: inner walls, infill and support).
"""

import math
import struct
import sys

from . import common

MANUFACTURER = "Quillmar"
QUALITIES = {0: "Normal", 1: "Fine", 2: "Fast", 3: "Turbo"}
TEMP_SHIFT = {0: 0, 1: -5, 2: 5, 3: 10}
# The nozzle the configuration's print values are made for (mm).
REFERENCE_NOZZLE = 0.4

# The three databases: file; speed factor of the print head on every path;
# factor of the melt rate and of the speeds it bounds; nozzle temperature
# rise; retraction and support bond.
DATABASES = [
    ("vendor.fmd", dict(head=1.0, melt=1.0, temp=0, withdraw=20, bond=20)),
    ("vendor_d.fmd", dict(head=0.9, melt=1.0, temp=5, withdraw=28, bond=25)),
    ("vendor_h.fmd", dict(head=1.0, melt=1.6, temp=15, withdraw=16, bond=20)),
]

# Plastic a standard hot end melts of each material (mm3/s), as printed
# (after the material's speed ratio). The peers ship 10 to 15 for PLA, 8 to
# 11 for ABS and PETG, and 1.2 to 3.5 for flexible filament.
MELT_RATE = {"PLA": 12.0, "ABS": 11.0, "PETG": 8.0, "TPU": 3.0}
SOFT = {"TPU", "TPE"}

# Raft base lines lie at most this far apart (mm): wider gaps let the top
# layers sag between them.
RAFT_BASE_GAP = 4.0

# Speed fields of a set: key, the configuration's speed item, whether the
# melt rate bounds it (else the look of the part does), and the width item
# of its lines.
SPEEDS = [
    ("p12.0", "Profile Speed", False, "Profile Width"),
    ("p29", "Inner Profile Speed", True, "Profile Width"),
    ("p12.1", "Infill Speed", True, "Infill Width"),
    ("p30", "Top Speed", False, "Top Width"),
    ("p31", "Bottom Speed", False, "Bottom Width"),
    ("p32", "Support Speed", True, "Support Width"),
    ("p12.2", "Support Hatch Speed", True, "Support Width"),
    ("p33", "Jerk Hatch Speed", False, "Infill Width"),
]
WIDTHS = ["Profile Width", "Infill Width", "Top Width", "Bottom Width", "Support Width"]

# Fields the material reader replaces by derived values when they are below
# these bounds; a set never holds such a value.
DERIVED_BELOW = {"p29": 2, "p30": 2, "p31": 2, "p32": 2, "p33": 2, "p36": 2,
                 "p34": 0.02, "p35": 0.02, "p37": 0.02, "p38": 0.02}


def f32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


def num(d):
    """A number as cJSON prints it."""
    d = float(d)
    vi = int(max(min(d, 2147483647.0), -2147483648.0))
    if d == float(vi):
        return "%d" % vi
    s = "%1.15g" % d
    t = float(s)
    if not abs(t - d) <= max(abs(t), abs(d)) * sys.float_info.epsilon:
        s = "%1.17g" % d
    return s


def string(s):
    out = ['"']
    for ch in s:
        o = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\b":
            out.append("\\b")
        elif ch == "\f":
            out.append("\\f")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif o < 32:
            out.append("\\u%04x" % o)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def obj(pairs):
    """Compact JSON object; "group" carries its array text ready-made."""
    parts = []
    for k, v in pairs:
        if k == "group":
            parts.append(string(k) + ":" + v)
        elif isinstance(v, list):
            parts.append(string(k) + ":[" + ",".join(num(x) for x in v) + "]")
        elif isinstance(v, str):
            parts.append(string(k) + ":" + string(v))
        else:
            parts.append(string(k) + ":" + num(v))
    return "{" + ",".join(parts) + "}"


def print_set(mat, db, ref, nozzle, layer, q, b10):
    """One print set, with the values the writer's check recomputes."""
    soft = mat["name"] in SOFT
    if mat["name"] not in MELT_RATE:
        raise common.DataError(db["file"], "no melt rate for material %s" % mat["name"])
    mratio = mat["speed_ratio"]
    scale = nozzle / REFERENCE_NOZZLE
    mode = QUALITIES[q]
    width = {w: round(ref[w] * scale, 3) for w in WIDTHS}
    melt = 1.0 if soft else db["melt"]
    rate = MELT_RATE[mat["name"]] * melt
    small = min(1.0, math.sqrt(scale))

    def printed(item, melt_bound, line_width, thick, mode):
        """The speed a path prints at: the configuration's, slowed for a small
        nozzle and the head, sped up by a high-flow nozzle where melting bounds
        it, and held to the melt rate."""
        v = ref[item][mode]
        if soft:
            v = min(v, ref[item]["Normal"])
        v *= small * db["head"] * (melt if melt_bound else 1.0) * mratio
        return min(v, rate / (line_width * thick))

    def down(v):
        """A speed to 0.1 mm/s, rounded down so that it keeps within the melt rate."""
        return math.floor(v * 10 + 1e-6) / 10

    speed = {}
    for key, item, melt_bound, w in SPEEDS:
        speed[key] = down(printed(item, melt_bound, width[w], layer, mode) / mratio)

    # The raft of the configuration scaled to the nozzle.
    thick = f32(nozzle) * 0.5 + 0.05            # as the material writer derives it
    base_spacing = 8 if thick > 0.19 else 4     # the job raft's base line spacing, in raft widths
    raft_w = min(ref["Raft Width"] * scale, RAFT_BASE_GAP / base_spacing)
    base_line = ref["Raft Width"] * ref["Raft Base Extrude"] * scale
    top_line = ref["Raft Width"] * ref["Raft Extrude"] * scale
    # The window multiplies the raft extrusion factors by 2.89 / (filament
    # diameter)^2: the sets hold them divided by that.
    f = 2.89 / mat["dia"] / mat["dia"]
    raft_base_speed = down(printed("Raft Base Speed", False, base_line, thick, "Normal"))
    raft_speed = down(printed("Raft Speed", False, top_line, thick, "Normal"))

    # Hotter for the faster qualities, cooler for Fine; a soft material keeps
    # its Normal speeds and so its temperature in the faster ones.
    temp = mat["temp"] + db["temp"] + (min(TEMP_SHIFT[q], 0) if soft else TEMP_SHIFT[q])
    acc = [ref[a][mode] for a in ("Profile PrintAcc", "Infill PrintAcc", "Support PrintAcc")]
    p = {}
    p[1] = -1
    p[2] = f32(nozzle)
    p[3] = f32(int((f32(layer) + 0.005) * 100) / 100.0)
    p[4] = q
    p[6] = temp
    p[7] = temp
    p[8] = mat["plat"]
    p[9] = db["withdraw"] // 2 if soft else db["withdraw"]
    p[10] = db["bond"]
    p[11] = [f32(width["Profile Width"]), f32(width["Infill Width"]), f32(width["Support Width"])]
    p[12] = [f32(speed["p12.0"]), f32(speed["p12.1"]), f32(speed["p12.2"])]
    p[13] = [f32(1.0), f32(1.0), f32(0.95)]
    p[14] = [0, 0, -5 if q >= 2 else 0]
    p[15] = [f32(max(a, 1000)) for a in acc]
    p[16] = f32(ref["Profile Overlap"])
    p[17] = f32(ref["Jump Speed"]["Normal"])
    p[18] = f32(0.1)
    p[19] = f32(30.0)
    p[21] = f32(ref["Bottom Extrude"])
    p[22] = f32(1.5)
    p[23] = f32(thick)
    p[24] = f32(raft_w)
    p[25] = f32(top_line / raft_w / f)
    p[26] = 1
    p[27] = f32(0.02)
    p[28] = f32(raft_speed)
    p[29] = f32(speed["p29"])
    p[30] = f32(speed["p30"])
    p[31] = f32(speed["p31"])
    p[32] = f32(speed["p32"])
    p[33] = f32(speed["p33"])
    p[34] = f32(width["Top Width"])
    p[35] = f32(width["Bottom Width"])
    p[36] = f32(raft_base_speed)
    p[37] = f32(round(base_line, 3))
    p[38] = f32(base_line / raft_w / f)
    p[5] = f32(p[3] * b10 * p[11][0])
    for k, low in DERIVED_BELOW.items():
        if p[int(k[1:])] < low:
            raise common.DataError(db["file"], "%s nozzle %g layer %g %s: %s = %g is below %g" % (
                mat["name"], nozzle, layer, mode, k, p[int(k[1:])], low))
    order = list(range(1, 20)) + list(range(21, 39))
    return obj([("p%d" % k, p[k]) for k in order])


def reference(conf):
    """The configuration's print values that the sets start from: plain
    values, and per speed mode those of the "Print Speed" sets."""
    ref = {}
    for desc in WIDTHS + ["Raft Width", "Raft Base Extrude", "Raft Extrude", "Profile Overlap",
                          "Bottom Extrude"]:
        _key, attrs, _kids = common.find_item(conf, desc)
        ref[desc] = float(attrs["float"][0])
    modes, values = common.per_set_values(conf, "Print Speed")
    for item, vals in values.items():
        ref[item] = dict(zip(modes, vals))
    missing = [q for q in QUALITIES.values() if q not in modes]
    if missing:
        raise common.DataError("Data/default.conf", "no speed mode %s" % ", ".join(missing))
    return ref


def materials(conf):
    names, values = common.per_set_values(conf, "Mat Name")
    out = []
    for i, name in enumerate(names):
        out.append(dict(
            name=name, id=int(values["Mat ID"][i]), temp=int(values["Mat Temp"][i]),
            plat=int(values["Platform Temp"][i]),
            shrink=[values["Shrink " + a][i] / 100.0 for a in "XYZ"],
            density=values["Mat Density"][i], speed_ratio=values["Mat Speed Ratio"][i],
            dia=values["Mat Dia"][i]))
    return out


def record(mat, db, ref, nozzles, layers):
    dia = f32(mat["dia"])
    b10 = f32(28.9 / f32(dia * dia))
    sets = []
    for d in nozzles:
        for t in layers:
            if t < d:
                for q in sorted(QUALITIES):
                    sets.append(print_set(mat, db, ref, d, t, q, b10))
    pairs = [("m1", ""), ("m2", 0), ("b1", mat["id"]), ("b2", mat["name"]), ("b3", MANUFACTURER),
             ("b4", mat["temp"] + db["temp"]), ("b5", mat["plat"]), ("b6", mat["plat"]),
             ("b7", dia), ("b8", f32(mat["density"])), ("b9", [f32(s) for s in mat["shrink"]]),
             ("b10", b10), ("b11", 100), ("b12", 0), ("b13", 0), ("b14", 0),
             ("group", "[" + ",".join(sets) + "]")]
    return obj(pairs)


def option_values(options):
    """"0.4mm" -> 0.4."""
    return [float(o.replace("mm", "")) for o in options]


def generate(conf):
    nozzles = option_values(common.list_options(conf, "E1 Dia"))
    layers = option_values(common.list_options(conf, "Slice Quality"))
    mats = materials(conf)
    ref = reference(conf)
    files = {}
    for fname, db in DATABASES:
        path = "Data/" + fname
        db = dict(db, file=path)
        seen = set()
        lines = []
        for mat in mats:
            if mat["id"] in seen:
                raise common.DataError(path, "material ID %d repeats (%s)" % (mat["id"], mat["name"]))
            seen.add(mat["id"])
            lines.append(record(mat, db, ref, nozzles, layers).encode("utf-8").hex() + "\n")
        files[path] = "".join(lines).encode("ascii")
    return files
