#!/usr/bin/env python3
"""Converts an X window dump (as Xvfb's -fbdir screen file) to a PNG.

Usage: xwd2png.py SCREEN_FILE OUT.png [x y width height]

Handles the true-colour dumps Xvfb writes (24/32 bits per pixel, either byte
order); the optional rectangle crops the picture. Standard library only.
"""
import struct
import sys
import zlib


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        raise ValueError("not a window dump: too short")
    # The header is written in the dumping machine's byte order; the version
    # field (7) tells which one.
    for endian in (">", "<"):
        head = struct.unpack(endian + "25I", data[:100])
        if head[1] == 7:
            break
    else:
        raise ValueError("not a window dump: unknown version")
    (header_size, _version, _fmt, _depth, width, height, _xoff, byte_order, _unit,
     _bit_order, _pad, bpp, bytes_per_line, _vclass, red_mask, green_mask, blue_mask,
     _bits_rgb, _cmap_entries, ncolors) = head[:20]
    if bpp not in (24, 32):
        raise ValueError("unsupported pixel size %d" % bpp)
    start = header_size + ncolors * 12
    if start + bytes_per_line * height > len(data):
        raise ValueError("window dump is truncated")
    step = bpp // 8
    pix_endian = "<" if byte_order == 0 else ">"

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        if step == 4:
            values = struct.unpack(pix_endian + "%dI" % width, line)
        else:
            values = [int.from_bytes(line[i:i + 3], "little" if byte_order == 0 else "big")
                      for i in range(0, len(line), 3)]
        out = bytearray(width * 3)
        for x, v in enumerate(values):
            out[3 * x] = (v & red_mask) >> rs
            out[3 * x + 1] = (v & green_mask) >> gs
            out[3 * x + 2] = (v & blue_mask) >> bs
        rows.append(bytes(out))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        c = struct.pack(">I", len(body)) + kind + body
        return c + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    with open(path + ".part", "wb") as f:
        f.write(png)
    import os
    os.replace(path + ".part", path)


def main(argv):
    if len(argv) not in (3, 7):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    width, height, rows = read_xwd(argv[1])
    if len(argv) == 7:
        x, y, w, h = (int(v) for v in argv[3:7])
        x, y = max(0, x), max(0, y)
        w, h = min(w, width - x), min(h, height - y)
        if w <= 0 or h <= 0:
            raise ValueError("crop rectangle lies outside the screen")
        rows = [r[3 * x:3 * (x + w)] for r in rows[y:y + h]]
        width, height = w, h
    write_png(argv[2], width, height, rows)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (OSError, ValueError) as e:
        print("xwd2png: %s" % e, file=sys.stderr)
        sys.exit(1)
