#!/usr/bin/env python3
"""Regenerates the data shipped with the program: the default configuration,
helper meshes, platforms, material databases, translation tables and pictures.

Usage:
  scripts/gen_data.py [--only PART[,PART...]] [--out DIR] [--renderer PATH]
  scripts/gen_data.py --check [--renderer PATH]

PART is one of: conf, meshes, materials, translations, pictures (default:
all). The other parts follow the default configuration as "conf" makes it
(scripts/gen_default_conf.py), so a changed setting or tip reaches the
platforms, materials and the English table in the same run.
Files go below DIR (default: the repository). Every file is made in memory
and checked first; nothing is written when a check fails, and each file is
written under a temporary name and renamed. --check regenerates into memory
and compares with the files in the repository, listing those that differ:
text byte for byte, pictures by what they show (within two levels a channel,
what renderings on other processors differ by; scripts/datagen/pixels.py).

Pictures need the SVG renderer built by the project (target orv_svgrender);
without --renderer it is looked for in build/*/tools/.
"""

import argparse
import glob
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from datagen import common, materials, meshes, pixels  # noqa: E402

PARTS = ["conf", "meshes", "materials", "translations", "pictures"]


def find_renderer():
    for path in sorted(glob.glob(os.path.join(common.ROOT, "build", "*", "tools", "orv_svgrender"))):
        if os.access(path, os.X_OK):
            return path
    return None


def generate(parts, renderer):
    files = {}
    if "conf" in parts:
        import gen_default_conf
        files["Data/default.conf"] = gen_default_conf.render()
        conf = common.parse_default_conf(files["Data/default.conf"])
    else:
        conf = common.load_default_conf()
    if "meshes" in parts:
        files.update(meshes.generate(conf))
    if "materials" in parts:
        files.update(materials.generate(conf))
    if "translations" in parts:
        from datagen import translations
        files.update(translations.generate(conf))
    if "pictures" in parts:
        from datagen import pictures
        if not renderer:
            raise common.DataError("res/image", "no SVG renderer: build target orv_svgrender or pass --renderer")
        files.update(pictures.generate(renderer))
    return files


def check(files):
    """Compares the files made in memory with those in the repository: text
    byte for byte, pictures by what they show (datagen/pixels.py), since
    another processor's rasteriser draws edges a level or two apart."""
    differ, near = 0, 0
    for rel, data in sorted(files.items()):
        try:
            with open(os.path.join(common.ROOT, rel), "rb") as f:
                old = f.read()
        except OSError as e:
            why = e.strerror
        else:
            why = pixels.difference(rel, old, data)
            near += why is None and old != data
        if why:
            differ += 1
            print("differs from its generator: %s (%s)" % (rel, why), file=sys.stderr)
    print("%d files checked, %d differ" % (len(files), differ) +
          (" (%d pictures drawn within %d levels a channel of the shipped ones)" % (near, pixels.TOLERANCE)
           if near else ""))
    return 1 if differ else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--only", default=",".join(PARTS))
    ap.add_argument("--out", default=common.ROOT)
    ap.add_argument("--renderer", default=None)
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    parts = [p for p in args.only.split(",") if p]
    for p in parts:
        if p not in PARTS:
            ap.error("unknown part %r" % p)
    renderer = args.renderer or find_renderer()
    try:
        files = generate(parts, renderer)
    except common.DataError as e:
        print("gen_data: %s" % e, file=sys.stderr)
        return 1
    if args.check:
        return check(files)
    common.write_files(args.out, files)
    print("%d files written below %s" % (len(files), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
