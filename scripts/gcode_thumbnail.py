#!/usr/bin/env python3
"""Prints the size (WIDTHxHEIGHT) of the PNG preview picture a G-code file
carries, and exits 1 when it carries none.

Usage: gcode_thumbnail.py FILE.gcode [OUT.png]

Both block forms are read: "; thumbnail begin ... ; thumbnail end" after the
"THUMBNAIL_BLOCK_START" line, and bare ";" lines between ";<Image>" and
";</Image>". With OUT.png the picture is also written out.
"""
import base64
import binascii
import struct
import sys


def thumbnail(path):
    lines = []
    with open(path, "rb") as f:
        state = None
        for n, raw in enumerate(f):
            if n > 20000:
                break
            line = raw.rstrip(b"\r\n")
            if state is None:
                if b"; thumbnail begin" in line:
                    state = "a"
                elif line.startswith(b";<Image>"):
                    state = "b"
                continue
            if (state == "a" and line.startswith(b"; thumbnail end")) or \
               (state == "b" and line.startswith(b";</Image>")):
                break
            lines.append(line[2:] if state == "a" else line[1:])
    if not lines:
        return None
    try:
        return base64.b64decode(b"".join(lines), validate=True)
    except (binascii.Error, ValueError):
        return None


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    data = thumbnail(argv[1])
    if not data or not data.startswith(b"\x89PNG\r\n\x1a\n") or len(data) < 24:
        return 1
    width, height = struct.unpack(">II", data[16:24])
    if len(argv) == 3:
        with open(argv[2], "wb") as f:
            f.write(data)
    print("%dx%d" % (width, height))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except OSError as e:
        print("gcode_thumbnail: %s" % e, file=sys.stderr)
        sys.exit(1)
