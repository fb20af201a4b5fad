#!/usr/bin/env python3
# Makes a large benchmark model from a binary STL by splitting every facet
# into four at its edge midpoints (the corner order, and so the orientation,
# of each piece follows its facet's). A midpoint is computed from the two
# single-precision corners in double precision and rounded once to single
# precision, the same way from either facet of an edge, so a closed model
# stays closed. The output is the same byte for byte on every run.
#
#   bench/subdivide_stl.py [input.stl] [output.stl] [rounds]
#
# Defaults: dragon_res2.stl of the shared model set (../shared/models beside
# the checkout, or the folder MODELS_DIR names), build/bench-models/
# dragon_res2_x4.stl in this checkout, one round (4 x 202,520 = 810,080
# facets). An existing output is left as it is; FORCE=1 writes it again.
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODELS_DIR = os.environ.get("MODELS_DIR", os.path.join(ROOT, "..", "shared", "models"))
src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(MODELS_DIR, "dragon_res2.stl")
dst = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build", "bench-models", "dragon_res2_x4.stl")
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 1

if os.path.exists(dst) and os.environ.get("FORCE") != "1":
    print(dst)
    sys.exit(0)

with open(src, "rb") as f:
    data = f.read()
count = struct.unpack_from("<I", data, 80)[0]
if len(data) < 84 + 50 * count:
    sys.exit("%s: not a binary STL of %d facets" % (src, count))

# Each facet: its normal and three corners, as single-precision values.
facets = []
for i in range(count):
    v = struct.unpack_from("<12f", data, 84 + 50 * i)
    facets.append((v[0:3], v[3:6], v[6:9], v[9:12]))

f32 = struct.Struct("<f")


def single(x):
    return f32.unpack(f32.pack(x))[0]


def mid(a, b):
    return tuple(single((a[k] + b[k]) / 2.0) for k in range(3))


for _ in range(rounds):
    out = []
    for n, a, b, c in facets:
        ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
        out += [(n, a, ab, ca), (n, ab, b, bc), (n, ca, bc, c), (n, ab, bc, ca)]
    facets = out

os.makedirs(os.path.dirname(os.path.abspath(dst)), exist_ok=True)
rec = struct.Struct("<12fH")
tmp = dst + ".part"
with open(tmp, "wb") as f:
    f.write(b"subdivided dragon_res2".ljust(80, b" "))
    f.write(struct.pack("<I", len(facets)))
    f.write(b"".join(rec.pack(*n, *a, *b, *c, 0) for n, a, b, c in facets))
os.replace(tmp, dst)
print(dst)
