"""The shipped-data check takes a picture for the same when another
processor's rasteriser draws it a level or two apart, and still names every
picture that shows something else; text data stay byte for byte."""

import contextlib
import io
import os
import random
import struct
import sys
import unittest
import zlib
from unittest import mock

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import gen_data  # noqa: E402
from datagen import pictures, pixels  # noqa: E402


def shipped(rel):
    with open(os.path.join(ROOT, rel), "rb") as f:
        return f.read()


def run_check(files, out=None):
    """gen_data's check of files as if the generators had made them: (exit
    code, stderr); its standard output goes to out."""
    err = io.StringIO()
    with contextlib.redirect_stderr(err), contextlib.redirect_stdout(out or io.StringIO()):
        rc = gen_data.check(files)
    return rc, err.getvalue()


def edited(png, edit):
    """The PNG with edit(pixels as a bytearray of straight RGBA, width) applied, written anew."""
    im = pixels.decode_png(png)
    rgba = bytearray(im.rgba)
    edit(rgba, im.width)
    return pixels.encode_png(pixels.Image(im.width, im.height, bytes(rgba)))


def nudge(levels, count, edge=False):
    """Moves one channel of `count` opaque pixels spread over the picture by
    `levels`; of edge pixels (partly covered), the alpha of every other one."""
    def edit(rgba, _w):
        spots = [i for i in range(0, len(rgba), 4) if (0 < rgba[i + 3] < 255 if edge else rgba[i + 3] == 255)]
        spots = spots[::len(spots) // count][:count]
        for n, i in enumerate(spots):
            c = i + (3 if edge and n % 2 else n % 3)
            rgba[c] = rgba[c] + levels if rgba[c] + levels <= 255 else rgba[c] - levels
    return edit


def block(x0, y0, side, rgba_value):
    def edit(rgba, w):
        for y in range(y0, y0 + side):
            for x in range(x0, x0 + side):
                rgba[4 * (y * w + x):4 * (y * w + x) + 4] = rgba_value
    return edit


def recolour_clear(rgba, _w):
    """Gives every pixel of alpha 0 to 2 another colour: nothing that shows."""
    for i in range(0, len(rgba), 4):
        if rgba[i + 3] <= 2:
            rgba[i:i + 3] = b"\xff\x00\xff"


def grow(png):
    im = pixels.decode_png(png)
    w = im.width + 1
    rgba = b"".join(im.rgba[y * im.width * 4:(y + 1) * im.width * 4] + b"\0\0\0\0" for y in range(im.height))
    return pixels.encode_png(pixels.Image(w, im.height, rgba))


def icon_pictures(rel, entries):
    """{size: PNG} of a shipped icon container, as its packer takes them."""
    return {struct.unpack(">I", png[16:20])[0]: png for _, png in entries(shipped(rel))}


def ico_with(size, change, sizes=pictures.ICO_SIZES):
    """brio.ico packed anew with the picture of `size` replaced by change(png), of `sizes` only."""
    pngs = icon_pictures("ico/brio.ico", pixels.ico_entries)
    pngs[size] = change(pngs[size])
    with mock.patch.object(pictures, "ICO_SIZES", sizes):
        return pictures.pack_ico(pngs)


def icns_with(size, change):
    pngs = icon_pictures("ico/brio.icns", pixels.icns_entries)
    pngs[size] = change(pngs[size])
    return pictures.pack_icns(pngs)


ROTATE = "res/image/rotate.png"


class ShippedPictures(unittest.TestCase):
    def test_pictures_within_what_rasterisers_differ_by_are_the_same(self):
        png = shipped(ROTATE)
        cases = [
            ("unchanged pixels written with other filters", ROTATE, edited(png, lambda rgba, w: None)),
            ("one level in four opaque pixels", ROTATE, edited(png, nudge(1, 4))),
            ("two levels in colour and alpha of edge pixels", ROTATE, edited(png, nudge(2, 6, edge=True))),
            ("any colour where nothing shows", ROTATE, edited(png, recolour_clear)),
            ("one level in 13 pixels of an icon", "ico/brio.ico",
             ico_with(32, lambda p: edited(p, nudge(1, 13)))),
            ("one level in an ICNS picture", "ico/brio.icns",
             icns_with(128, lambda p: edited(p, nudge(1, 13)))),
        ]
        for name, rel, data in cases:
            with self.subTest(name):
                self.assertNotEqual(data, shipped(rel))
                self.assertEqual(run_check({rel: data}), (0, ""))

    def test_pictures_that_show_something_else_are_named(self):
        png = shipped(ROTATE)
        cases = [
            ("three levels in one pixel", ROTATE, edited(png, nudge(3, 1)), "1 pixel off by up to 3 levels"),
            ("a red block", ROTATE, edited(png, block(28, 28, 6, b"\xff\0\0\xff")), "off by up to"),
            ("a clear corner made half opaque", ROTATE, edited(png, block(0, 0, 4, b"\0\0\0\x80")),
             "16 pixels off by up to 128"),
            ("one pixel wider", ROTATE, grow(png), "64x64 pixels where the generator makes 65x64"),
            ("a block in one size of the icon", "ico/brio.ico",
             ico_with(32, lambda p: edited(p, block(8, 8, 6, b"\0\xff\0\xff"))), "picture 2:"),
            ("an icon size missing", "ico/brio.ico", ico_with(16, lambda p: p, sizes=pictures.ICO_SIZES[:-1]),
             "another set of pictures"),
            ("a block in an ICNS picture", "ico/brio.icns",
             icns_with(128, lambda p: edited(p, block(60, 60, 6, b"\0\0\xff\xff"))), "picture 3:"),
        ]
        for name, rel, data, why in cases:
            with self.subTest(name):
                rc, err = run_check({rel: data})
                self.assertEqual(rc, 1)
                self.assertIn("differs from its generator: %s (" % rel, err)
                self.assertIn(why, err)

    def test_text_data_stay_byte_for_byte(self):
        for rel in ("Data/default.conf", "Data/Lang/local_en.json", "res/svg/rotate.svg", "res/images.qrc"):
            with self.subTest(rel):
                data = shipped(rel)
                self.assertEqual(run_check({rel: data}), (0, ""))
                rc, err = run_check({rel: data.replace(b"\n", b" \n", 1)})
                self.assertEqual(rc, 1)
                self.assertIn("differs from its generator: %s (bytes differ)" % rel, err)

    def test_only_the_changed_files_are_listed(self):
        rc, err = run_check({ROTATE: edited(shipped(ROTATE), nudge(1, 4)),
                             "res/image/move.png": edited(shipped("res/image/move.png"), block(0, 0, 8, b"\xff" * 4)),
                             "ico/brio.ico": shipped("ico/brio.ico")})
        self.assertEqual(rc, 1)
        self.assertEqual(err.splitlines(),
                         ["differs from its generator: res/image/move.png (64 pixels off by up to 255 levels)"])


# The project's renderer, given by the test suite; without it the pictures
# are not drawn here.
RENDERER = os.environ.get("ORV_SVGRENDER")
# Qt's drawing and its conversion out of premultiplied alpha without these
# take their plainer paths (where the processor has them; elsewhere nothing
# changes): one such path lands a level apart from the others at the edges.
OTHER_PATH = "sse4.1 sse4.2 ssse3 avx avx2 avx512f fma"


@unittest.skipUnless(RENDERER, "no renderer given (ORV_SVGRENDER)")
class PicturesDrawnHere(unittest.TestCase):
    def test_another_simd_path_passes_and_a_changed_picture_is_still_named(self):
        with mock.patch.dict(os.environ, {"QT_NO_CPU_FEATURE": OTHER_PATH}):
            files = pictures.generate(RENDERER)
        out = io.StringIO()
        self.assertEqual(run_check(files, out), (0, ""))
        print("\ndrawn with QT_NO_CPU_FEATURE=%r: %s" % (OTHER_PATH, out.getvalue().strip()), file=sys.stderr)
        files[ROTATE] = edited(files[ROTATE], block(28, 28, 6, b"\xff\0\0\xff"))
        rc, err = run_check(files)
        self.assertEqual(rc, 1)
        self.assertEqual([line.split(" (")[0] for line in err.splitlines()],
                         ["differs from its generator: %s" % ROTATE])


class PngReading(unittest.TestCase):
    # A 4x5 RGBA picture whose rows are filtered None, Sub, Up, Average and
    # Paeth in turn, with sums past 255, every Paeth predictor taken and both
    # of its ties (left before upper left, upper before upper left).
    FILTERED = ["00a54dca182530bb1d6d132cded6237b2e", "01d91e3f7246addafff8797b6532f80986",
                "025b427fbf0153508dc35c5a12705de200", "034af93ae52c41122898cea429d386578f",
                "04ec7715b6aece750a8ca2e77014ea2db1"]
    PIXELS = ["a54dca182530bb1d6d132cded6237b2e", "d91e3f721fcb1971174494d6493c9d5c",
              "3460be31201e69fedaa0eee8b9997f5c", "642999fd6e6493253c5064af4dfac814",
              "50a0aeb3fe6e232f8af20a1f9ee491c5"]

    @staticmethod
    def png(width, height, raw, colour=6, idat_parts=1):
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        z = zlib.compress(raw)
        cut = len(z) // idat_parts + 1
        idat = b"".join(chunk(b"IDAT", z[i:i + cut]) for i in range(0, len(z), cut))
        return (pixels.PNG_MAGIC + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)) +
                idat + chunk(b"IEND", b""))

    def test_every_row_filter_is_undone(self):
        raw = bytes.fromhex("".join(self.FILTERED))
        for parts in (1, 3):
            im = pixels.decode_png(self.png(4, 5, raw, idat_parts=parts))
            self.assertEqual((im.width, im.height, im.rgba.hex()), (4, 5, "".join(self.PIXELS)))

    def test_unreadable_pictures_are_named_with_the_reason(self):
        raw = bytes.fromhex("".join(self.FILTERED))
        good = self.png(4, 5, raw)
        cases = [
            ("RGB", self.png(4, 5, raw, colour=2), "colour type 2"),
            ("rows short", self.png(4, 5, raw[:-1]), "does not fill 4x5"),
            ("rows long", self.png(4, 5, raw + b"\0"), "does not fill 4x5"),
            ("unknown filter", self.png(4, 5, b"\x05" + raw[1:]), "row 0 has unknown filter 5"),
            ("cut short", good[:-20], "cut short"),
            ("not a PNG", b"GIF89a" + good[6:], "not a PNG"),
        ]
        for name, data, why in cases:
            with self.subTest(name):
                self.assertIn(why, pixels.difference("x.png", data, good))

    def test_damaged_shipped_pictures_are_reported_not_raised(self):
        rng = random.Random(89)
        for rel in (ROTATE, "ico/brio.ico", "ico/brio.icns"):
            data = shipped(rel)
            for n in range(150):
                bad = bytearray(data)
                if n % 3 == 0:
                    del bad[rng.randrange(len(bad)):]
                else:
                    for _ in range(1 + n % 4):
                        bad[rng.randrange(len(bad))] ^= 1 << rng.randrange(8)
                why = pixels.difference(rel, bytes(bad), data)
                self.assertTrue(why is None or isinstance(why, str), (rel, n))


if __name__ == "__main__":
    unittest.main()
