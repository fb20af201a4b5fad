"""Pictures compared by what they show rather than by their bytes.

Two renderings of one SVG differ from one processor to another: the
rasteriser and the conversion out of premultiplied alpha take other SIMD
paths and land a level or two apart at the edges of shapes. Neither is a
change of the picture. Two PNGs are the same when they have one size and every
pixel's premultiplied channels and alpha lie within TOLERANCE levels of each
other. Premultiplied, because that is what the rasteriser computes: a pixel of
alpha 2 may come back in any colour, and one of alpha 0 has none.

The PNGs are read here with zlib alone, in the one form the project's
renderer writes (8-bit RGBA, not interlaced); anything else is reported as a
difference. The icon containers (ICO, ICNS) are the same when their
directories match and each picture they hold is the same.
"""

import itertools
import struct
import zlib

TOLERANCE = 2
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"
MAX_SIDE = 16384


class PictureError(ValueError):
    pass


class Image:
    """Straight (not premultiplied) RGBA, 8 bits a channel, rows top down."""

    def __init__(self, width, height, rgba):
        self.width, self.height, self.rgba = width, height, rgba


def _chunks(data):
    if data[:8] != PNG_MAGIC:
        raise PictureError("not a PNG")
    pos = 8
    while pos + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if pos + 12 + length > len(data):
            break
        yield kind, data[pos + 8:pos + 8 + length]
        if kind == b"IEND":
            return
        pos += 12 + length
    raise PictureError("PNG cut short")


def _unfilter(raw, width, height):
    """The pixels of the filtered rows of an RGBA picture."""
    bpp, stride = 4, width * 4
    out = bytearray(height * stride)
    prior = bytes(stride)
    low = int.from_bytes(b"\x7f" * stride, "big")
    high = int.from_bytes(b"\x80" * stride, "big")
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        if kind == 0:
            cur = row
        elif kind == 1:  # Sub: a running sum a channel
            cur = bytearray(stride)
            for c in range(bpp):
                cur[c::bpp] = bytes(map((255).__and__, itertools.accumulate(row[c::bpp])))
        elif kind == 2:  # Up: bytewise sums with the row above, each carry dropped in its byte
            a, b = int.from_bytes(row, "big"), int.from_bytes(prior, "big")
            cur = (((a & low) + (b & low)) ^ ((a ^ b) & high)).to_bytes(stride, "big")
        elif kind in (3, 4):  # Average, Paeth: a channel at a time, its left neighbour at hand
            cur = bytearray(stride)
            for c in range(bpp):
                out_c, a, up_left = [], 0, 0
                if kind == 3:
                    for x, b in zip(row[c::bpp], prior[c::bpp]):
                        a = (x + ((a + b) >> 1)) & 255
                        out_c.append(a)
                else:
                    for x, b in zip(row[c::bpp], prior[c::bpp]):
                        pa, pb, pc = abs(b - up_left), abs(a - up_left), abs(a + b - 2 * up_left)
                        a = (x + (a if pa <= pb and pa <= pc else b if pb <= pc else up_left)) & 255
                        out_c.append(a)
                        up_left = b
                cur[c::bpp] = bytes(out_c)
        else:
            raise PictureError("PNG row %d has unknown filter %d" % (y, kind))
        out[y * stride:(y + 1) * stride] = cur
        prior = cur
    return bytes(out)


def decode_png(data):
    """The picture an 8-bit RGBA PNG holds; PictureError saying why it is not read."""
    head, idat = None, []
    for kind, body in _chunks(data):
        if kind == b"IHDR" and len(body) == 13:
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
    if head is None:
        raise PictureError("PNG without header")
    width, height, depth, colour, _method, _filter, interlace = head
    if (depth, colour, interlace) != (8, 6, 0):
        raise PictureError("PNG of depth %d, colour type %d%s, not 8-bit RGBA" %
                           (depth, colour, ", interlaced" if interlace else ""))
    if not (0 < width <= MAX_SIDE and 0 < height <= MAX_SIDE):
        raise PictureError("PNG of %dx%d pixels" % (width, height))
    size = height * (width * 4 + 1)
    try:
        raw = zlib.decompressobj().decompress(b"".join(idat), size + 1)
    except zlib.error as e:
        raise PictureError("PNG image data: %s" % e)
    if len(raw) != size:
        raise PictureError("PNG image data does not fill %dx%d pixels" % (width, height))
    return Image(width, height, _unfilter(raw, width, height))


def encode_png(image):
    """A PNG of an Image, its rows unfiltered."""
    stride = image.width * 4
    raw = b"".join(b"\x00" + image.rgba[y * stride:(y + 1) * stride] for y in range(image.height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    head = struct.pack(">IIBBBBB", image.width, image.height, 8, 6, 0, 0, 0)
    return PNG_MAGIC + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def _premultiplied(p):
    a = p[3]
    return ((p[0] * a + 127) // 255, (p[1] * a + 127) // 255, (p[2] * a + 127) // 255, a)


def image_difference(old, new):
    """None when the pictures are the same, else a short text saying how they differ."""
    if (old.width, old.height) != (new.width, new.height):
        return "%dx%d pixels where the generator makes %dx%d" % (old.width, old.height, new.width, new.height)
    stride = old.width * 4
    off, worst = 0, 0
    for y in range(old.height):
        ra, rb = old.rgba[y * stride:(y + 1) * stride], new.rgba[y * stride:(y + 1) * stride]
        if ra == rb:
            continue
        for x in range(0, stride, 4):
            pa, pb = ra[x:x + 4], rb[x:x + 4]
            if pa != pb:
                d = max(abs(u - v) for u, v in zip(_premultiplied(pa), _premultiplied(pb)))
                if d > TOLERANCE:
                    off += 1
                    worst = max(worst, d)
    return "%d pixel%s off by up to %d levels" % (off, "s"[:off > 1], worst) if off else None


def png_difference(old, new):
    try:
        a = decode_png(old)
    except PictureError as e:
        return str(e)
    try:
        b = decode_png(new)
    except PictureError as e:
        return "the generator's picture: %s" % e
    return image_difference(a, b)


def ico_entries(data):
    """[(directory entry less its size and offset, picture bytes)] of an ICO."""
    if len(data) < 6 or struct.unpack("<HH", data[:4]) != (0, 1):
        raise PictureError("not an ICO")
    count = struct.unpack("<H", data[4:6])[0]
    if len(data) < 6 + 16 * count:
        raise PictureError("ICO cut short")
    out = []
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        size, offset = struct.unpack("<II", entry[8:16])
        if offset + size > len(data):
            raise PictureError("ICO picture %d past the end of the file" % i)
        out.append((entry[:8], data[offset:offset + size]))
    return out


def icns_entries(data):
    """[(type, picture bytes)] of an ICNS."""
    if len(data) < 8 or data[:4] != b"icns" or struct.unpack(">I", data[4:8])[0] != len(data):
        raise PictureError("not an ICNS")
    out, pos = [], 8
    while pos < len(data):
        if pos + 8 > len(data):
            raise PictureError("ICNS cut short")
        kind, size = struct.unpack(">4sI", data[pos:pos + 8])
        if size < 8 or pos + size > len(data):
            raise PictureError("ICNS entry %r past the end of the file" % kind.decode("latin-1"))
        out.append((kind, data[pos + 8:pos + size]))
        pos += size
    return out


def container_difference(old, new, entries):
    try:
        a = entries(old)
    except PictureError as e:
        return str(e)
    b = entries(new)
    if [k for k, _ in a] != [k for k, _ in b]:
        return "another set of pictures than the generator makes"
    for i, ((_, pa), (_, pb)) in enumerate(zip(a, b)):
        why = pa != pb and png_difference(pa, pb)
        if why:
            return "picture %d: %s" % (i, why)
    return None


def difference(rel, old, new):
    """None when the shipped bytes old hold what the generator's bytes new
    hold (pictures by what they show, any other file byte for byte), else a
    short reason."""
    if old == new:
        return None
    ext = rel.rsplit(".", 1)[-1].lower()
    if ext == "png":
        return png_difference(old, new)
    if ext == "ico":
        return container_difference(old, new, ico_entries)
    if ext == "icns":
        return container_difference(old, new, icns_entries)
    return "bytes differ"
