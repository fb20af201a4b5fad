"""Helper meshes shipped in Data/: the gyroid infill pattern, the axis gizmo
arrows, the calibration print, the purge towers and one platform per printer
model of the default configuration. All are binary STL files.

Every mesh is built from an indexed vertex list, so vertices shared by facets
are bit-identical in the file. Before anything is written each mesh is
checked as the program's STL reader will weld it (vertices merged per 1 um
cell): no two vertices may fall into one cell, no facet may collapse, and
every mesh but the gyroid must be closed (each edge in exactly two facets,
once in each direction) with a positive volume.
"""

import math
import struct

from . import common

GYROID_LO, GYROID_HI = -0.5, 10.5
GYROID_CELLS = 17
# Cut points are kept this fraction of an edge away from its ends, so cut
# points near one grid point never weld together.
GYROID_MARGIN = 0.02
PERIOD = 10.0


class Mesh:
    def __init__(self, name):
        self.name = name
        self.verts = []
        self.index = {}
        self.faces = []

    def vertex(self, p):
        p = tuple(float(c) for c in p)
        # Store as the file does (single precision) so equal points stay equal.
        p = struct.unpack("<3f", struct.pack("<3f", *p))
        i = self.index.get(p)
        if i is None:
            i = len(self.verts)
            self.index[p] = i
            self.verts.append(p)
        return i

    def tri(self, a, b, c):
        self.faces.append((a, b, c))

    def quad(self, a, b, c, d):
        self.tri(a, b, c)
        self.tri(a, c, d)

    def flip(self):
        self.faces = [(a, c, b) for a, b, c in self.faces]

    def volume(self):
        v = 0.0
        for a, b, c in self.faces:
            p, q, r = self.verts[a], self.verts[b], self.verts[c]
            v += (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
                  p[2] * (q[0] * r[1] - q[1] * r[0]))
        return v / 6.0

    def orient_outward(self):
        if self.volume() < 0:
            self.flip()

    def stl(self):
        header = ("Orv Vavira3 data mesh: " + self.name).encode("ascii")[:80].ljust(80, b" ")
        out = [header, struct.pack("<I", len(self.faces))]
        for a, b, c in self.faces:
            p, q, r = self.verts[a], self.verts[b], self.verts[c]
            u = [q[i] - p[i] for i in range(3)]
            w = [r[i] - p[i] for i in range(3)]
            n = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]]
            ln = math.sqrt(sum(x * x for x in n)) or 1.0
            out.append(struct.pack("<12fH", *(x / ln for x in n), *p, *q, *r, 0))
        return b"".join(out)


def check_mesh(path, mesh, closed=True):
    """Raises DataError when the mesh would not load as built."""
    if not mesh.faces:
        raise common.DataError(path, "no facets")
    offs = (23417.0, 40543.0, 5857.0)
    cells = {}
    for i, p in enumerate(mesh.verts):
        cell = tuple(math.trunc(p[k] * 1000.0 + offs[k]) for k in range(3))
        if cell in cells:
            raise common.DataError(path, "vertices %d and %d weld into one" % (cells[cell], i))
        cells[cell] = i
    edges = {}
    for f in mesh.faces:
        a, b, c = f
        if a == b or b == c or a == c:
            raise common.DataError(path, "degenerate facet %r" % (f,))
        for e in ((a, b), (b, c), (c, a)):
            edges[e] = edges.get(e, 0) + 1
    if not closed:
        return
    for (a, b), n in edges.items():
        if n != 1 or edges.get((b, a), 0) != 1:
            raise common.DataError(path, "open or badly oriented edge %d-%d" % (a, b))
    if mesh.volume() <= 0:
        raise common.DataError(path, "volume is not positive")


# ---- gyroid -------------------------------------------------------------

def gyroid_f(x, y, z):
    k = 2 * math.pi / PERIOD
    X, Y, Z = k * x, k * y, k * z
    return math.sin(X) * math.cos(Y) + math.sin(Y) * math.cos(Z) + math.sin(Z) * math.cos(X)


# A cube split into six tetrahedra around its main diagonal (corner bits:
# x = 1, y = 2, z = 4); neighbouring cubes split their shared faces alike.
TETS = ((0, 1, 3, 7), (0, 3, 2, 7), (0, 2, 6, 7), (0, 6, 4, 7), (0, 4, 5, 7), (0, 5, 1, 7))


def gyroid():
    """Marching tetrahedra of the gyroid over the box; edge points are found
    on the true surface by bisection, so only the facets' flatness deviates."""
    n = GYROID_CELLS
    h = (GYROID_HI - GYROID_LO) / n
    coord = [GYROID_LO + i * h for i in range(n)] + [GYROID_HI]
    val = {}
    for i in range(n + 1):
        for j in range(n + 1):
            for k in range(n + 1):
                val[i, j, k] = gyroid_f(coord[i], coord[j], coord[k])
    m = Mesh("gyroid")
    cut = {}

    def point(a, b):
        key = (a, b) if a < b else (b, a)
        if key in cut:
            return cut[key]
        pa = [coord[c] for c in a]
        pb = [coord[c] for c in b]
        fa = val[a]
        lo, hi = 0.0, 1.0
        for _ in range(48):
            t = (lo + hi) / 2
            ft = gyroid_f(*[pa[c] + t * (pb[c] - pa[c]) for c in range(3)])
            if (ft > 0) == (fa > 0):
                lo = t
            else:
                hi = t
        t = min(max((lo + hi) / 2, GYROID_MARGIN), 1.0 - GYROID_MARGIN)
        idx = m.vertex([pa[c] + t * (pb[c] - pa[c]) for c in range(3)])
        cut[key] = idx
        return idx

    def emit(tri, inside, outside):
        # Facet normal towards the positive side of f.
        p = [m.verts[v] for v in tri]
        u = [p[1][c] - p[0][c] for c in range(3)]
        w = [p[2][c] - p[0][c] for c in range(3)]
        nrm = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]]
        d = [coord[inside[c]] - coord[outside[c]] for c in range(3)]
        if sum(nrm[c] * d[c] for c in range(3)) < 0:
            tri = (tri[0], tri[2], tri[1])
        m.tri(*tri)

    for i in range(n):
        for j in range(n):
            for k in range(n):
                corners = [(i + (b & 1), j + ((b >> 1) & 1), k + ((b >> 2) & 1)) for b in range(8)]
                for tet in TETS:
                    g = [corners[b] for b in tet]
                    pos = [q for q in g if val[q] > 0]
                    neg = [q for q in g if val[q] <= 0]
                    if len(pos) in (0, 4):
                        continue
                    if len(pos) == 1 or len(neg) == 1:
                        lone, rest = (pos[0], neg) if len(pos) == 1 else (neg[0], pos)
                        tri = tuple(point(lone, r) for r in rest)
                        inside, outside = (lone, rest[0]) if len(pos) == 1 else (rest[0], lone)
                        emit(tri, inside, outside)
                    else:
                        a, b = pos
                        c, d = neg
                        q = [point(a, c), point(a, d), point(b, d), point(b, c)]
                        emit((q[0], q[1], q[2]), a, c)
                        emit((q[0], q[2], q[3]), a, c)
    return m


# ---- solids ------------------------------------------------------------

def add_ring_chain(m, rings, start_cap, end_cap):
    """Joins rings of equally many vertex indices into a tube; the caps are
    a vertex index (fan) or None (open)."""
    for r0, r1 in zip(rings, rings[1:]):
        k = len(r0)
        for s in range(k):
            m.quad(r0[s], r0[(s + 1) % k], r1[(s + 1) % k], r1[s])
    for cap, ring, rev in ((start_cap, rings[0], True), (end_cap, rings[-1], False)):
        if cap is None:
            continue
        k = len(ring)
        for s in range(k):
            a, b = ring[s], ring[(s + 1) % k]
            m.tri(cap, b, a) if rev else m.tri(cap, a, b)


def arrow():
    """Move arrow from the origin along +X: a shaft and a cone head, 50 mm."""
    m = Mesh("arrow")
    seg = 24
    profile = [(0.0, 1.2), (38.0, 1.2), (38.0, 3.2)]
    rings = []
    for x, r in profile:
        rings.append([m.vertex((x, r * math.cos(2 * math.pi * s / seg), r * math.sin(2 * math.pi * s / seg)))
                      for s in range(seg)])
    add_ring_chain(m, rings, m.vertex((0.0, 0.0, 0.0)), m.vertex((50.0, 0.0, 0.0)))
    m.orient_outward()
    return m


def arrow_rot(radius=35.0, tube=1.2, head=3.2, head_len=9.0, sweep=300.0):
    """Rotation arrow: an arc of a ring about the X axis in the YZ plane,
    centred at the origin, ending in an arrowhead along the tangent."""
    m = Mesh("arrow_rot")
    seg, steps = 12, 60
    start = math.radians(90.0 - sweep / 2)

    def ring(theta, r, shift=0.0):
        c = (0.0, radius * math.cos(theta), radius * math.sin(theta))
        t = (0.0, -math.sin(theta), math.cos(theta))
        nrm = (0.0, math.cos(theta), math.sin(theta))
        pts = []
        for s in range(seg):
            a = 2 * math.pi * s / seg
            pts.append(m.vertex([c[i] + shift * t[i] + r * (math.cos(a) * nrm[i] + math.sin(a) * (1.0 if i == 0 else 0.0))
                                 for i in range(3)]))
        return pts, c, t

    rings = []
    for s in range(steps + 1):
        pts, c, t = ring(start + math.radians(sweep) * s / steps, tube)
        rings.append(pts)
    pts, c, t = ring(start + math.radians(sweep), head)
    rings.append(pts)
    start_c = (0.0, radius * math.cos(start), radius * math.sin(start))
    tip = [c[i] + head_len * t[i] for i in range(3)]
    add_ring_chain(m, rings, m.vertex(start_c), m.vertex(tip))
    m.orient_outward()
    return m


def triangulate(poly):
    """Ear clipping of a simple counter-clockwise polygon; index triples."""
    idx = list(range(len(poly)))
    out = []

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    def inside(p, a, b, c):
        return cross(a, b, p) >= 0 and cross(b, c, p) >= 0 and cross(c, a, p) >= 0

    guard = 0
    while len(idx) > 3:
        guard += 1
        if guard > 10000:
            raise ValueError("polygon cannot be triangulated")
        for i in range(len(idx)):
            a, b, c = idx[i - 1], idx[i], idx[(i + 1) % len(idx)]
            if cross(poly[a], poly[b], poly[c]) <= 0:
                continue
            if any(inside(poly[p], poly[a], poly[b], poly[c]) for p in idx if p not in (a, b, c)):
                continue
            out.append((a, b, c))
            idx.pop(i)
            break
    out.append(tuple(idx))
    return out


def prism(name, poly, z0, z1):
    """A counter-clockwise polygon in the XY plane extruded from z0 to z1."""
    m = Mesh(name)
    lo = [m.vertex((x, y, z0)) for x, y in poly]
    hi = [m.vertex((x, y, z1)) for x, y in poly]
    tris = triangulate(poly)
    for a, b, c in tris:
        m.tri(lo[a], lo[c], lo[b])
        m.tri(hi[a], hi[b], hi[c])
    k = len(poly)
    for s in range(k):
        t = (s + 1) % k
        m.quad(lo[s], lo[t], hi[t], hi[s])
    return m


def profile_solid(name, profile, depth):
    """A counter-clockwise profile in the XZ plane extruded along +Y."""
    m = prism(name, profile, 0.0, depth)
    # (x, y) of the prism becomes (x, z); its z becomes y.
    m.verts = [(p[0], p[2], p[1]) for p in m.verts]
    m.index = {p: i for i, p in enumerate(m.verts)}
    m.orient_outward()
    return m


def calibrate():
    """Calibration staircase: six steps of 1 to 6 mm on a 2 mm thick, 36 mm
    long footing, 20 mm deep, with a 10 mm post at the high end."""
    steps = [(i * 5.0, 1.0 + i) for i in range(6)]
    profile = [(0.0, 0.0), (36.0, 0.0), (36.0, 10.0), (32.0, 10.0), (32.0, 6.0)]
    for x, h in reversed(steps[1:]):
        profile += [(x, h), (x, h - 1.0)]
    profile += [(0.0, 1.0)]
    # The walk above goes x = 32 -> 0 along the top: counter-clockwise.
    return profile_solid("Calibrate_v1", profile, 20.0)


def circle(r, n, cx=0.0, cy=0.0):
    return [(cx + r * math.cos(2 * math.pi * s / n), cy + r * math.sin(2 * math.pi * s / n)) for s in range(n)]


def towers():
    """Three purge towers on z = 0; the document stretches their height."""
    square = [(0.0, 0.0), (12.0, 0.0), (12.0, 12.0), (0.0, 12.0)]
    round_ = circle(7.0, 48, 7.0, 7.0)
    ell = [(0.0, 0.0), (20.0, 0.0), (20.0, 8.0), (8.0, 8.0), (8.0, 20.0), (0.0, 20.0)]
    return [prism("PurgeTower_1", square, 0.0, 30.0),
            prism("PurgeTower_2", round_, 0.0, 30.0),
            prism("PurgeTower_3", ell, 0.0, 30.0)]


# ---- platforms ---------------------------------------------------------

PLATE_THICK = 2.0
PLATE_CHAMFER = 1.0


def platform(name, size, origin):
    """A plate over the build area with its top at the build floor and a
    chamfered underside."""
    x0, y0, z = origin[0], origin[1], origin[2]
    x1, y1 = x0 + size[0], y0 + size[1]
    c = PLATE_CHAMFER
    top = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    bot = [(x0 + c, y0 + c), (x1 - c, y0 + c), (x1 - c, y1 - c), (x0 + c, y1 - c)]
    m = Mesh(name)
    t = [m.vertex((x, y, z)) for x, y in top]
    e = [m.vertex((x, y, z - PLATE_THICK + c)) for x, y in top]
    b = [m.vertex((x, y, z - PLATE_THICK)) for x, y in bot]
    m.quad(t[0], t[1], t[2], t[3])
    m.quad(b[0], b[3], b[2], b[1])
    for s in range(4):
        u = (s + 1) % 4
        m.quad(e[s], e[u], t[u], t[s])
        m.quad(b[s], b[u], e[u], e[s])
    return m


def platforms(conf):
    names, values = common.per_set_values(conf, "Model Name")
    out = []
    for i, name in enumerate(names):
        size = [values["Build Size " + a][i] for a in "XYZ"]
        origin = [values["Origin " + a][i] for a in "XYZ"]
        out.append((name.replace("/", "-") + ".plat", platform(name, size, origin)))
    return out


def generate(conf):
    """{relative path: bytes} of every mesh file; raises DataError on a fault."""
    files = {}
    items = [("gyroid.stl", gyroid(), False), ("arrow.STL", arrow(), True),
             ("arrow_rot.STL", arrow_rot(), True), ("Calibrate_v1.STL", calibrate(), True)]
    items += [(t.name + ".stl", t, True) for t in towers()]
    items += [(n, m, True) for n, m in platforms(conf)]
    for name, mesh, closed in items:
        path = "Data/" + name
        check_mesh(path, mesh, closed)
        files[path] = mesh.stl()
    return files
