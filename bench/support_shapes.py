#!/usr/bin/env python3
"""Writes the small models with overhangs of the support tests as binary STL
files, for benchmarks with supports on: the grooved bar (a 30 x 10 x 12 mm
bar with two grooves 4 mm deep and 2 mm high along its front) and the
two-deck table (two 10 mm tops 2 mm thick on one 2 mm leg). Each is made of
the cells of a grid, its facets the faces between solid and empty cells, as
tests/engine/support/supportlayers/support_rests_test.cpp makes them.

Usage: bench/support_shapes.py [OUT_DIR]   (default build/bench-models)
Prints the paths written.
"""
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def grid_facets(xs, ys, zs, solid_cell):
    nx, ny, nz = len(xs) - 1, len(ys) - 1, len(zs) - 1

    def solid(i, j, k):
        return 0 <= i < nx and 0 <= j < ny and 0 <= k < nz and solid_cell(i, j, k)

    tris = []

    def quad(a, b, c, d):
        tris.append((a, b, c))
        tris.append((a, c, d))

    for i in range(nx):
        for j in range(ny):
            for k in range(nz):
                if not solid(i, j, k):
                    continue
                x0, x1, y0, y1, z0, z1 = xs[i], xs[i + 1], ys[j], ys[j + 1], zs[k], zs[k + 1]
                if not solid(i - 1, j, k):
                    quad((x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0))
                if not solid(i + 1, j, k):
                    quad((x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1))
                if not solid(i, j - 1, k):
                    quad((x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1))
                if not solid(i, j + 1, k):
                    quad((x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0))
                if not solid(i, j, k - 1):
                    quad((x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0))
                if not solid(i, j, k + 1):
                    quad((x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1))
    return tris


def normal(a, b, c):
    u = [b[i] - a[i] for i in range(3)]
    v = [c[i] - a[i] for i in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    length = sum(x * x for x in n) ** 0.5 or 1.0
    return tuple(x / length for x in n)


def write_stl(path, tris):
    with open(path, "wb") as f:
        f.write(b"support benchmark shape".ljust(80, b" "))
        f.write(struct.pack("<I", len(tris)))
        for t in tris:
            f.write(struct.pack("<3f", *normal(*t)))
            for p in t:
                f.write(struct.pack("<3f", *p))
            f.write(struct.pack("<H", 0))


SHAPES = {
    "grooved_bar": ([0, 30], [0, 4, 10], [0, 3, 5, 7, 9, 12],
                    lambda i, j, k: not (j == 0 and k in (1, 3))),
    "two_deck_table": ([0, 4, 6, 10], [0, 4, 6, 10], [0, 4, 6, 8, 10],
                       lambda i, j, k: k in (1, 3) or (i == 1 and j == 1)),
}


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, (xs, ys, zs, solid) in SHAPES.items():
        path = os.path.join(out_dir, name + ".stl")
        write_stl(path, grid_facets(xs, ys, zs, solid))
        print(path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench-models"))
