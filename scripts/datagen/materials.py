"""Material profile databases Data/vendor.fmd (single nozzle), vendor_d.fmd
(two nozzles) and vendor_h.fmd (high-flow nozzle).

One material per line: the lower-case hex of the material's compact JSON text
and a line feed. The text is the one the program's own material writer
produces: keys in its order, numbers printed the cJSON way (floats from their
single-precision values), derived values recomputed as the writer does before
writing. Every material of the default configuration's "Mat Name" list gets a
record with print sets for any printer (-1), every nozzle of "E1 Dia", every
"Slice Quality" layer below that nozzle and the qualities Normal, Fine, Fast
and Turbo. Lock codes ("m1") stay empty: brand codes are settings, never data.
"""

import struct
import sys

from . import common

MANUFACTURER = "Quillmar"
QUALITIES = {0: "Normal", 1: "Fine", 2: "Fast", 3: "Turbo"}
# Speed factors of the qualities for walls and for infill and support.
PROFILE_RATIO = {0: 1.0, 1: 0.6, 2: 1.2, 3: 1.4}
INFILL_RATIO = {0: 1.0, 1: 0.7, 2: 1.3, 3: 1.6}
TEMP_SHIFT = {0: 0, 1: -5, 2: 5, 3: 10}
ACCEL_RATIO = {0: 1.0, 1: 0.8, 2: 1.5, 3: 2.0}

# The three databases: file, flow factor of the nozzle, temperature shift,
# retraction, support bond and raft temperature rise.
DATABASES = [
    ("vendor.fmd", dict(flow=1.0, temp=0, withdraw=20, bond=20, raft_temp=10, jump=150.0)),
    ("vendor_d.fmd", dict(flow=0.9, temp=5, withdraw=28, bond=25, raft_temp=15, jump=130.0)),
    ("vendor_h.fmd", dict(flow=1.6, temp=15, withdraw=16, bond=20, raft_temp=10, jump=180.0)),
]

SOFT = {"TPU", "TPE"}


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


def print_set(mat, db, nozzle, layer, q, b10):
    """One print set, with the values the writer's check recomputes."""
    flow = db["flow"]
    mratio = mat["speed_ratio"]
    # Thicker lines of wide nozzles carry more plastic: keep the flow sane.
    volume = min(1.0, (0.4 * 0.2) / (nozzle * layer)) ** 0.5
    base = mratio * flow * volume
    prof = round(30.0 * PROFILE_RATIO[q] * base, 1)
    inner = round(40.0 * PROFILE_RATIO[q] * base, 1)
    infill = round(50.0 * INFILL_RATIO[q] * base, 1)
    support = round(40.0 * INFILL_RATIO[q] * base, 1)
    width = round(nozzle * 1.25, 3)
    support_w = round(nozzle * 1.5, 3)
    temp = mat["temp"] + db["temp"] + TEMP_SHIFT[q]
    acc = [round(a * ACCEL_RATIO[q] * (0.6 if mat["name"] in SOFT else 1.0)) for a in (1000, 1500, 2000)]
    p = {}
    p[1] = -1
    p[2] = f32(nozzle)
    p[3] = f32(int((f32(layer) + 0.005) * 100) / 100.0)
    p[4] = q
    p[6] = temp
    p[7] = temp + db["raft_temp"]
    p[8] = mat["plat"]
    p[9] = db["withdraw"] // 2 if mat["name"] in SOFT else db["withdraw"]
    p[10] = db["bond"]
    p[11] = [f32(width), f32(width), f32(support_w)]
    p[12] = [f32(prof), f32(infill), f32(support)]
    p[13] = [f32(1.0), f32(1.0), f32(0.95)]
    p[14] = [0, 0, -5 if q >= 2 else 0]
    p[15] = [f32(max(a, 1000)) for a in acc]
    p[16] = f32(0.2)
    p[17] = f32(db["jump"])
    p[18] = f32(0.1)
    p[19] = f32(30.0)
    p[21] = f32(0.8)
    p[22] = f32(1.5)
    p[23] = f32(p[2] * 0.5 + 0.05)
    p[24] = f32(p[2] * 1.2 + 0.15)
    p[25] = f32(p[23] * p[24] * 7)
    p[26] = 1
    p[27] = f32(0.02)
    p[28] = f32(round(15.0 * mratio, 1))
    p[29] = f32(inner)
    p[30] = f32(infill)
    p[31] = f32(round(infill * 0.8, 1))
    p[32] = f32(support)
    p[33] = f32(20.0)
    p[34] = f32(width)
    p[35] = f32(round(width * 0.8, 3))
    p[36] = f32(round(12.0 * mratio, 1))
    p[37] = f32(p[2] * 1.2 + 0.15)
    p[38] = f32(3.5)
    p[5] = f32(p[3] * b10 * p[11][0])
    order = list(range(1, 20)) + list(range(21, 39))
    return obj([("p%d" % k, p[k]) for k in order])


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


def record(mat, db, nozzles, layers):
    dia = f32(mat["dia"])
    b10 = f32(28.9 / f32(dia * dia))
    sets = []
    for d in nozzles:
        for t in layers:
            if t < d:
                for q in sorted(QUALITIES):
                    sets.append(print_set(mat, db, d, t, q, b10))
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
    files = {}
    for fname, db in DATABASES:
        path = "Data/" + fname
        seen = set()
        lines = []
        for mat in mats:
            if mat["id"] in seen:
                raise common.DataError(path, "material ID %d repeats (%s)" % (mat["id"], mat["name"]))
            seen.add(mat["id"])
            lines.append(record(mat, db, nozzles, layers).encode("utf-8").hex() + "\n")
        files[path] = "".join(lines).encode("ascii")
    return files
