"""Pictures of the user interface, drawn here as SVG (res/svg/) and rendered
to PNG with alpha (res/image/, res/image/SubType/) by the project's renderer
(tools/svgrender.cpp, on QtSvg). The application icon is rendered at 16 to
256 pixels and packed into ico/brio.icns and ico/brio.ico. res/images.qrc
lists every picture for the resource compiler.
"""

import math
import os
import struct
import subprocess
import tempfile

from . import common

ICON = 64
SUBTYPE = 240
BANNER = (1600, 900)
ICO_SIZES = [16, 24, 32, 48, 64, 128, 256]
ICNS_TYPES = [(16, b"icp4"), (32, b"icp5"), (64, b"icp6"), (128, b"ic07"), (256, b"ic08")]

INK = "#2f3b45"
BLUE = "#1e88e5"
ORANGE = "#fb8c00"
GREEN = "#43a047"
RED = "#e53935"
GREY = "#90a4ae"
LIGHT = "#cfd8dc"
WHITE = "#ffffff"

SUBMODEL_TYPES = ["Union", "Subtract", "Infill 100%", "Infill 50%", "Infill 33%", "Infill 25%",
                  "Infill 15%", "Infill 10%", "Infill 0%", "Separate", "Extruder 2", "Extruder 3",
                  "Support", "Surface", "Purge Tower"]
BASE_SHAPES = ["Cube", "Sphere", "Cylinde", "Prism", "Cone", "Pyramid", "Torus", "Tube", "Roof",
               "Wedge", "Star", "Files"]


# ---- SVG primitives ------------------------------------------------------

def f(v):
    s = "%.2f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def pts(points):
    return " ".join("%s,%s" % (f(x), f(y)) for x, y in points)


def style(fill="none", stroke=None, sw=4, extra=""):
    s = 'fill="%s"' % fill
    if stroke:
        s += ' stroke="%s" stroke-width="%s" stroke-linecap="round" stroke-linejoin="round"' % (stroke, f(sw))
    return s + ((" " + extra) if extra else "")


def path(d, **kw):
    return '<path d="%s" %s/>' % (d, style(**kw))


def poly(points, **kw):
    return '<polygon points="%s" %s/>' % (pts(points), style(**kw))


def line(points, **kw):
    kw.setdefault("stroke", INK)
    return '<polyline points="%s" %s/>' % (pts(points), style(**kw))


def circle(cx, cy, r, **kw):
    return '<circle cx="%s" cy="%s" r="%s" %s/>' % (f(cx), f(cy), f(r), style(**kw))


def rect(x, y, w, h, rx=0, **kw):
    return '<rect x="%s" y="%s" width="%s" height="%s" rx="%s" %s/>' % (f(x), f(y), f(w), f(h), f(rx), style(**kw))


def group(body, transform):
    return '<g transform="%s">%s</g>' % (transform, "".join(body))


def svg(w, h, body, defs=""):
    head = '<?xml version="1.0" encoding="UTF-8"?>\n'
    head += ('<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
             'width="%d" height="%d" viewBox="0 0 %d %d">\n' % (w, h, w, h))
    if defs:
        head += "<defs>%s</defs>\n" % defs
    return (head + "\n".join(body) + "\n</svg>\n").encode("utf-8")


def arrow_head(x, y, ang, size, color):
    a = math.radians(ang)
    p1 = (x + size * math.cos(a + 2.5), y + size * math.sin(a + 2.5))
    p2 = (x + size * math.cos(a - 2.5), y + size * math.sin(a - 2.5))
    return poly([(x, y), p1, p2], fill=color)


def arrow(x0, y0, x1, y1, color=INK, sw=4, head=9):
    ang = math.degrees(math.atan2(y1 - y0, x1 - x0))
    back = (x1 - 0.6 * head * math.cos(math.radians(ang)), y1 - 0.6 * head * math.sin(math.radians(ang)))
    return line([(x0, y0), back], stroke=color, sw=sw) + arrow_head(x1, y1, ang, head, color)


def arc_arrow(cx, cy, r, a0, a1, color=INK, sw=4, head=10):
    """Arc from angle a0 to a1 (degrees, clockwise on screen) with a head at a1."""
    sweep = 1 if a1 > a0 else 0
    large = 1 if abs(a1 - a0) > 180 else 0
    tip_back = a1 - (8 if a1 > a0 else -8)
    p0 = (cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0)))
    p1 = (cx + r * math.cos(math.radians(tip_back)), cy + r * math.sin(math.radians(tip_back)))
    tip = (cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1)))
    d = "M%s %s A%s %s 0 %d %d %s %s" % (f(p0[0]), f(p0[1]), f(r), f(r), large, sweep, f(p1[0]), f(p1[1]))
    tangent = a1 + (90 if a1 > a0 else -90)
    return path(d, stroke=color, sw=sw) + arrow_head(tip[0], tip[1], tangent, head, color)


# ---- isometric cube for the icons ----------------------------------------

def iso(cx, cy, s):
    """Corner (i, j, k) of a cube of edge s centred at (cx, cy) on screen."""
    def p(i, j, k):
        return (cx + s * (i - j) * 0.866, cy + s * ((i + j) * 0.5 - k) + s * 0.0)
    return p


CUBE_FACES = {
    "top": [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)],
    "bottom": [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)],
    "front": [(0, 1, 0), (1, 1, 0), (1, 1, 1), (0, 1, 1)],
    "right": [(1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1)],
    "back": [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)],
    "left": [(0, 0, 0), (0, 1, 0), (0, 1, 1), (0, 0, 1)],
}
VISIBLE = ("top", "front", "right")


def cube(cx, cy, s, colors=None, stroke=INK, sw=3, opacity=None, hidden=False, dash=False):
    p = iso(cx, cy, s)
    colors = colors or {"top": "#eceff1", "front": GREY, "right": "#607d8b"}
    out = []
    faces = list(VISIBLE)
    if hidden:
        faces = ["bottom", "back", "left"] + faces
    for name in faces:
        col = colors.get(name, "none")
        extra = ""
        if opacity is not None and col != "none":
            extra = 'fill-opacity="%s"' % f(opacity)
        if name not in VISIBLE:
            extra += ' stroke-dasharray="3,3"'
        elif dash:
            extra += ' stroke-dasharray="4,3"'
        out.append(poly([p(*c) for c in CUBE_FACES[name]], fill=col, stroke=stroke, sw=sw, extra=extra.strip()))
    return "".join(out)


def view_cube(face):
    colors = {"top": "#eceff1", "front": LIGHT, "right": GREY}
    body = []
    if face in VISIBLE:
        colors[face] = BLUE
        body.append(cube(32, 32, 24, colors))
    else:
        body.append(cube(32, 32, 24, {"top": "#eceff1", "front": LIGHT, "right": GREY,
                                      face: BLUE}, hidden=True, opacity=0.55))
    # An eye mark on the side the view looks from.
    spots = {"top": (32, 5), "bottom": (32, 62), "front": (8, 56), "right": (56, 56),
             "back": (56, 8), "left": (8, 8)}
    x, y = spots[face]
    body.append(circle(x, y, 4.5, fill=ORANGE, stroke=INK, sw=1.5))
    return body


# ---- the icons -----------------------------------------------------------

def gear(cx, cy, r, teeth=8, color=INK):
    pts_ = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        rr = r if (i % 4) in (0, 1) else r * 0.75
        pts_.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return poly(pts_, fill=color) + circle(cx, cy, r * 0.32, fill=WHITE)


def eye(cx, cy, w, color=INK, sw=4):
    d = "M%s %s Q%s %s %s %s Q%s %s %s %s Z" % (f(cx - w), f(cy), f(cx), f(cy - w * 0.8), f(cx + w), f(cy),
                                                  f(cx), f(cy + w * 0.8), f(cx - w), f(cy))
    return path(d, fill=WHITE, stroke=color, sw=sw) + circle(cx, cy, w * 0.32, fill=color)


def spool(cx, cy, color, pips):
    body = [circle(cx, cy, 22, fill=color, stroke=INK, sw=3), circle(cx, cy, 15, fill="none", stroke=WHITE, sw=2),
            circle(cx, cy, 7, fill=WHITE, stroke=INK, sw=3)]
    body.append(line([(cx + 18, cy + 12), (cx + 28, cy + 26)], stroke=color, sw=4))
    for i in range(pips):
        body.append(circle(8 + i * 9, 56, 3.5, fill=INK))
    return body


def cloud(arrow_up):
    d = "M18 46 Q6 46 8 36 Q10 27 19 28 Q21 14 34 15 Q46 16 47 27 Q58 27 57 37 Q56 46 46 46 Z"
    body = [path(d, fill="#e3f2fd", stroke=INK, sw=3)]
    if arrow_up:
        body.append(arrow(32, 56, 32, 28, BLUE, 5, 12))
    else:
        body.append(arrow(32, 24, 32, 56, BLUE, 5, 12))
    return body


def printer_frame(x, y, w, h, sw=4):
    return [rect(x, y, w, h, 3, stroke=INK, sw=sw), line([(x, y + h * 0.28), (x + w, y + h * 0.28)], sw=sw * 0.75),
            rect(x + w * 0.4, y + h * 0.22, w * 0.2, h * 0.16, 1, fill=ORANGE, stroke=INK, sw=sw * 0.5),
            poly([(x + w * 0.45, y + h * 0.38), (x + w * 0.55, y + h * 0.38), (x + w * 0.5, y + h * 0.46)], fill=INK),
            rect(x + w * 0.3, y + h * 0.62, w * 0.4, h * 0.22, 0, fill=BLUE),
            line([(x + w * 0.12, y + h * 0.86), (x + w * 0.88, y + h * 0.86)], sw=sw)]


def icons():
    c = {}
    c["fold"] = [line([(36, 14), (22, 32), (36, 50)], sw=5), line([(50, 14), (36, 32), (50, 50)], sw=5, stroke=BLUE),
                 line([(12, 10), (12, 54)], sw=5)]
    c["unfold"] = [line([(28, 14), (42, 32), (28, 50)], sw=5), line([(14, 14), (28, 32), (14, 50)], sw=5, stroke=BLUE),
                   line([(52, 10), (52, 54)], sw=5)]
    c["load"] = [path("M6 16 L24 16 L28 21 L56 21 L56 54 L6 54 Z", fill="#ffe082", stroke=INK, sw=3),
                 cube(32, 40, 12), arrow(32, 26, 32, 4, BLUE, 5, 11)]
    c["slice"] = [cube(28, 40, 22)] + [line([(6, y), (56, y - 8)], stroke=BLUE, sw=2.5) for y in (26, 34, 42)] + \
                 [poly([(44, 6), (60, 6), (60, 14), (40, 22)], fill=RED, stroke=INK, sw=2)]
    c["preview"] = [rect(8, 40 - 8 * i, 48, 6, 2, fill=(BLUE if i % 2 else GREY)) for i in range(3)] + \
                   [eye(32, 48, 16, sw=3)]
    c["print"] = printer_frame(6, 6, 52, 52)
    c["move"] = [arrow(32, 32, 32, 4, sw=4), arrow(32, 32, 32, 60, sw=4), arrow(32, 32, 4, 32, sw=4),
                 arrow(32, 32, 60, 32, sw=4), circle(32, 32, 6, fill=BLUE)]
    c["rotate"] = [arc_arrow(32, 32, 22, -60, 220, INK, 5, 13), circle(32, 32, 5, fill=BLUE)]
    c["scale"] = [rect(6, 34, 24, 24, 2, fill=LIGHT, stroke=INK, sw=3),
                  rect(6, 6, 52, 52, 3, stroke=INK, sw=3, extra='stroke-dasharray="5,4"'),
                  arrow(24, 40, 54, 10, BLUE, 4, 12)]
    c["flip"] = [poly([(26, 12), (26, 52), (6, 52)], fill=BLUE, stroke=INK, sw=3),
                 poly([(38, 12), (38, 52), (58, 52)], fill=LIGHT, stroke=INK, sw=3),
                 line([(32, 4), (32, 60)], sw=3, extra='stroke-dasharray="5,4"')]
    c["autoplace"] = [rect(6, 6, 52, 52, 4, stroke=GREY, sw=3)] + \
                     [rect(11 + 23 * (i % 2), 11 + 23 * (i // 2), 19, 19, 2, fill=(BLUE if i != 3 else ORANGE)) for i in range(4)]
    c["view"] = [rect(6, 18, 52, 34, 5, fill=INK), rect(22, 12, 20, 8, 2, fill=INK),
                 circle(32, 35, 12, fill=WHITE), circle(32, 35, 7, fill=BLUE), circle(50, 25, 2.5, fill=ORANGE)]
    c["display"] = [cube(32, 32, 26, {"top": "#eceff1", "front": GREY, "right": "none"}),
                    line([iso(32, 32, 26)(1, 0, 0), iso(32, 32, 26)(1, 1, 1)], stroke=BLUE, sw=2),
                    line([iso(32, 32, 26)(1, 0, 1), iso(32, 32, 26)(1, 1, 0)], stroke=BLUE, sw=2)]
    p = iso(32, 32, 26)
    c["clip"] = [cube(32, 32, 26, opacity=0.6),
                 poly([(4, 38), (40, 20), (60, 30), (24, 48)], fill=BLUE, stroke=INK, sw=2, extra='fill-opacity="0.65"')]
    c["fix"] = [path("M14 50 L36 28 A12 12 0 1 1 44 36 L22 58 Z", fill=GREY, stroke=INK, sw=3),
                circle(46, 18, 5, fill=WHITE), circle(18, 54, 2.5, fill=INK)]
    c["merge"] = [path("M8 10 Q8 32 32 36", stroke=INK, sw=4), path("M56 10 Q56 32 32 36", stroke=INK, sw=4),
                  arrow(32, 36, 32, 60, BLUE, 5, 12), circle(8, 10, 4, fill=ORANGE), circle(56, 10, 4, fill=ORANGE)]
    c["supports_edit"] = [rect(8, 10, 40, 12, 2, fill=GREY, stroke=INK, sw=3)] + \
                         [line([(x, 24), (x, 54)], stroke=GREEN, sw=4) for x in (14, 26, 38)] + \
                         [line([(4, 56), (52, 56)], sw=3),
                          poly([(48, 30), (58, 40), (44, 54), (38, 56), (36, 50)], fill=ORANGE, stroke=INK, sw=2)]
    c["undo"] = [path("M18 26 L44 26 A14 14 0 0 1 44 54 L26 54", stroke=INK, sw=5), arrow_head(8, 26, 180, 14, BLUE)]
    c["reset"] = [arc_arrow(32, 32, 22, 200, 480, BLUE, 5, 13), rect(25, 25, 14, 14, 2, fill=INK)]
    c["zplat"] = [cube(32, 32, 18), arrow(32, 2, 32, 16, BLUE, 4, 10),
                  rect(4, 52, 56, 6, 2, fill=INK)]
    c["orient"] = [group([cube(0, 0, 22)], "translate(28 30) rotate(-25)"), rect(4, 52, 56, 6, 2, fill=INK),
                   arc_arrow(30, 30, 26, -20, 40, BLUE, 4, 10)]
    chain = lambda x, y, a: group([rect(-14, -7, 28, 14, 7, stroke=INK, sw=4)], "translate(%s %s) rotate(%s)" % (f(x), f(y), f(a)))
    c["link"] = [chain(22, 40, -45), chain(42, 24, -45), line([(27, 37), (37, 27)], stroke=BLUE, sw=4)]
    c["unlink"] = [chain(18, 46, -45), chain(46, 18, -45), line([(28, 22), (24, 14)], stroke=RED, sw=3),
                   line([(36, 42), (40, 50)], stroke=RED, sw=3), line([(22, 28), (12, 26)], stroke=RED, sw=3)]
    c["free_view"] = [cube(32, 36, 22, {"top": "#bbdefb", "front": "#64b5f6", "right": BLUE}),
                      path("M6 30 A27 10 -20 0 0 58 22", stroke=ORANGE, sw=3), arrow_head(58, 22, -60, 9, ORANGE)]
    for face in ("top", "bottom", "left", "right", "front", "back"):
        c["view_" + face] = view_cube(face)
    c["solid"] = [cube(32, 32, 26, {"top": "#b0bec5", "front": "#78909c", "right": "#546e7a"})]
    c["group"] = [cube(32, 32, 26, {"top": "#ffcc80", "front": "#81c784", "right": "#64b5f6"})]
    tri_p = iso(32, 32, 26)
    c["triangle"] = [cube(32, 32, 26, {"top": "none", "front": "none", "right": "none"}),
                     line([tri_p(0, 0, 1), tri_p(1, 1, 1)], stroke=BLUE, sw=2),
                     line([tri_p(0, 1, 0), tri_p(1, 1, 1)], stroke=BLUE, sw=2),
                     line([tri_p(1, 0, 0), tri_p(1, 1, 1)], stroke=BLUE, sw=2)]
    c["transparent"] = [cube(32, 32, 26, {"top": "#90caf9", "front": "#90caf9", "right": "#64b5f6"},
                             opacity=0.35, hidden=True)]
    c["solid_vir"] = [cube(32, 32, 26, {"top": "#eceff1", "front": LIGHT, "right": GREY}, dash=True, stroke=GREY)]
    c["show"] = [eye(32, 32, 26)]
    c["hide"] = [eye(32, 32, 26, color=GREY), line([(8, 56), (56, 8)], stroke=RED, sw=5)]
    c["savemodel"] = [path("M8 8 L48 8 L56 16 L56 56 L8 56 Z", fill=BLUE, stroke=INK, sw=3),
                      rect(18, 8, 24, 16, 1, fill=WHITE, stroke=INK, sw=2), rect(36, 11, 4, 10, 0, fill=INK),
                      rect(16, 34, 32, 22, 2, fill="#eceff1", stroke=INK, sw=2)]
    c["folder"] = [path("M6 14 L24 14 L29 20 L58 20 L58 54 L6 54 Z", fill="#ffca28", stroke=INK, sw=3),
                   line([(6, 26), (58, 26)], sw=3)]
    c["setting"] = [gear(32, 32, 26)]
    c["device"] = [rect(6, 8, 52, 46, 6, fill=LIGHT, stroke=INK, sw=3), rect(12, 14, 40, 22, 2, fill=INK),
                   rect(15, 17, 34, 16, 1, fill=BLUE), circle(19, 45, 4, fill=ORANGE), line([(30, 45), (50, 45)], sw=3),
                   rect(10, 54, 8, 5, 1, fill=INK), rect(46, 54, 8, 5, 1, fill=INK)]
    c["nozzle"] = [rect(18, 4, 28, 18, 2, fill=GREY, stroke=INK, sw=3), rect(14, 22, 36, 14, 2, fill=ORANGE, stroke=INK, sw=3),
                   poly([(22, 36), (42, 36), (34, 50), (30, 50)], fill=INK), circle(32, 57, 4, fill=ORANGE)]
    c["material1"] = spool(30, 28, ORANGE, 1)
    c["material2"] = spool(30, 28, BLUE, 2)
    c["thickness"] = [rect(6, 42 - 12 * i, 40, 9, 2, fill=(BLUE if i == 1 else GREY)) for i in range(3)] + \
                     [arrow(56, 32, 56, 19, ORANGE, 3, 7), arrow(56, 19, 56, 32, ORANGE, 3, 7),
                      line([(48, 18), (60, 18)], sw=2), line([(48, 33), (60, 33)], sw=2)]
    c["usb"] = [line([(32, 58), (32, 10)], sw=4), arrow_head(32, 4, -90, 10, INK),
                line([(32, 40), (16, 30), (16, 22)], sw=4), circle(16, 20, 4.5, fill=INK),
                line([(32, 46), (48, 36), (48, 28)], sw=4), rect(44, 20, 8, 8, 0, fill=INK),
                circle(32, 56, 6, fill=BLUE)]
    c["wifi"] = [path("M%s %s A%d %d 0 0 1 %s %s" % (f(32 - r * 0.707), f(52 - r * 0.707), r, r, f(32 + r * 0.707), f(52 - r * 0.707)),
                      stroke=(BLUE if r != 30 else INK), sw=5) for r in (12, 21, 30)] + [circle(32, 52, 4.5, fill=INK)]
    c["Account_main"] = [circle(32, 22, 12, fill=GREY, stroke=INK, sw=3),
                         path("M8 58 Q8 38 32 38 Q56 38 56 58 Z", fill=GREY, stroke=INK, sw=3)]
    c["pwd"] = [path("M20 28 L20 20 A12 12 0 0 1 44 20 L44 28", stroke=INK, sw=5),
                rect(12, 28, 40, 30, 4, fill=ORANGE, stroke=INK, sw=3), circle(32, 40, 4, fill=INK),
                rect(30, 42, 4, 9, 1, fill=INK)]
    c["upload"] = cloud(True)
    c["download"] = cloud(False)
    c["remove"] = [rect(14, 18, 36, 40, 3, fill=LIGHT, stroke=INK, sw=3), line([(8, 14), (56, 14)], sw=4),
                   rect(24, 6, 16, 8, 2, stroke=INK, sw=3)] + [line([(x, 26), (x, 50)], sw=3, stroke=RED) for x in (24, 32, 40)]
    c["help_doc"] = [path("M12 4 L42 4 L54 16 L54 60 L12 60 Z", fill=WHITE, stroke=INK, sw=3),
                     path("M42 4 L42 16 L54 16", stroke=INK, sw=3),
                     path("M25 26 A8 8 0 1 1 35 34 Q32 36 32 42", stroke=BLUE, sw=5), circle(32, 51, 3.5, fill=BLUE)]
    c["add-stl"] = [cube(26, 38, 22), circle(50, 14, 12, fill=GREEN), line([(50, 7), (50, 21)], stroke=WHITE, sw=4),
                    line([(43, 14), (57, 14)], stroke=WHITE, sw=4)]
    c["add-image"] = [rect(4, 14, 46, 42, 3, fill="#e3f2fd", stroke=INK, sw=3), poly([(8, 52), (22, 32), (32, 44), (38, 36), (46, 52)], fill=GREEN),
                      circle(36, 24, 5, fill=ORANGE), circle(50, 14, 12, fill=GREEN),
                      line([(50, 7), (50, 21)], stroke=WHITE, sw=4), line([(43, 14), (57, 14)], stroke=WHITE, sw=4)]
    return c


ICON_NAMES = ["fold", "unfold", "load", "slice", "preview", "print", "move", "rotate", "scale", "flip",
              "autoplace", "view", "display", "clip", "fix", "merge", "supports_edit", "undo", "reset", "zplat",
              "orient", "link", "unlink", "free_view", "view_top", "view_bottom", "view_left", "view_right",
              "view_front", "view_back", "solid", "group", "triangle", "transparent", "solid_vir", "show", "hide",
              "savemodel", "folder", "setting", "device", "nozzle", "material1", "material2", "thickness", "usb",
              "wifi", "Account_main", "pwd", "upload", "download", "remove", "help_doc", "add-stl", "add-image"]


# ---- a small 3D scene for the sub-model pictures --------------------------

class Scene:
    """Flat-shaded polygons under a fixed view, painted back to front."""

    def __init__(self, scale=1.3, cx=120, cy=138, az=-35.0, el=28.0):
        self.polys = []
        self.scale, self.cx, self.cy = scale, cx, cy
        a, e = math.radians(az), math.radians(el)
        self.rot = (math.cos(a), math.sin(a), math.cos(e), math.sin(e))
        self.light = self.norm((-0.4, -0.7, 1.0))

    @staticmethod
    def norm(v):
        ln = math.sqrt(sum(c * c for c in v)) or 1.0
        return tuple(c / ln for c in v)

    def view(self, p):
        ca, sa, ce, se = self.rot
        x = p[0] * ca - p[1] * sa
        y = p[0] * sa + p[1] * ca
        # The viewer looks from -y (after the turn) and from above; depth
        # grows towards the viewer.
        sy = y * se + p[2] * ce
        depth = -y * ce + p[2] * se
        return x, sy, depth

    def add(self, poly3, color, outline=True, center=None):
        """A face, counter-clockwise seen from outside; with a centre of a
        convex solid it is turned to face away from it."""
        if center is not None:
            n = self.normal(poly3)
            c = [sum(p[k] for p in poly3) / len(poly3) - center[k] for k in range(3)]
            if sum(n[k] * c[k] for k in range(3)) < 0:
                poly3 = poly3[::-1]
        self.polys.append((poly3, color, outline))

    def svg(self):
        items = []
        for poly3, color, outline in self.polys:
            v = [self.view(p) for p in poly3]
            n = self.normal(poly3)
            facing = self.facing(n)
            if facing <= 1e-6:
                continue
            depth = sum(p[2] for p in v) / len(v)
            shade = 0.55 + 0.45 * max(0.0, sum(n[i] * self.light[i] for i in range(3)))
            items.append((depth, v, self.tint(color, shade), outline))
        items.sort(key=lambda t: t[0])
        out = []
        for _d, v, col, outline in items:
            scr = [(self.cx + self.scale * x, self.cy - self.scale * y) for x, y, _z in v]
            out.append(poly(scr, fill=col, stroke=(INK if outline else col), sw=(1.2 if outline else 0.6)))
        return "".join(out)

    def facing(self, n):
        ca, sa, ce, se = self.rot
        vx, vy, vz = -ce * sa, -ce * ca, se
        return n[0] * vx + n[1] * vy + n[2] * vz

    def normal(self, poly3):
        nx = ny = nz = 0.0
        for i in range(len(poly3)):
            a, b = poly3[i], poly3[(i + 1) % len(poly3)]
            nx += (a[1] - b[1]) * (a[2] + b[2])
            ny += (a[2] - b[2]) * (a[0] + b[0])
            nz += (a[0] - b[0]) * (a[1] + b[1])
        return self.norm((nx, ny, nz))

    @staticmethod
    def tint(color, k):
        r, g, b = int(color[1:3], 16), int(color[3:5], 16), int(color[5:7], 16)
        return "#%02x%02x%02x" % tuple(min(255, int(c * k)) for c in (r, g, b))


def box3(s, x0, y0, z0, x1, y1, z1, color):
    v = lambda i, j, k: (x1 if i else x0, y1 if j else y0, z1 if k else z0)
    for name, face in CUBE_FACES.items():
        pts3 = [v(*c) for c in face]
        if name in ("bottom", "front", "left"):
            pts3 = pts3[::-1]
        s.add(pts3, color)


def extrude(s, outline, z0, z1, color, outline_edges=True):
    """A counter-clockwise polygon in XY between two heights."""
    n = len(outline)
    s.add([(x, y, z1) for x, y in outline], color)
    s.add([(x, y, z0) for x, y in outline[::-1]], color)
    for i in range(n):
        (ax, ay), (bx, by) = outline[i], outline[(i + 1) % n]
        s.add([(ax, ay, z0), (bx, by, z0), (bx, by, z1), (ax, ay, z1)], color, outline_edges)


def ngon(r, n, cx=0.0, cy=0.0, start=0.0):
    return [(cx + r * math.cos(start + 2 * math.pi * i / n), cy + r * math.sin(start + 2 * math.pi * i / n)) for i in range(n)]


def revolve(s, profile, n, color, edges=False):
    """Surface of revolution about z of a profile [(r, z)], bottom to top."""
    for i in range(n):
        a0, a1 = 2 * math.pi * i / n, 2 * math.pi * (i + 1) / n
        for (r0, z0), (r1, z1) in zip(profile, profile[1:]):
            q = [(r0 * math.cos(a0), r0 * math.sin(a0), z0), (r0 * math.cos(a1), r0 * math.sin(a1), z0),
                 (r1 * math.cos(a1), r1 * math.sin(a1), z1), (r1 * math.cos(a0), r1 * math.sin(a0), z1)]
            uniq = []
            for p in q:
                if not uniq or max(abs(p[k] - uniq[-1][k]) for k in range(3)) > 1e-9:
                    uniq.append(p)
            if len(uniq) > 3 and max(abs(uniq[0][k] - uniq[-1][k]) for k in range(3)) < 1e-9:
                uniq.pop()
            if len(uniq) >= 3:
                s.add(uniq, color, edges)


def shape_picture(name):
    s = Scene()
    col = "#64b5f6"
    if name == "Cube":
        box3(s, -40, -40, -10, 40, 40, 70, col)
    elif name == "Sphere":
        prof = [(55 * math.sin(math.pi * i / 16), 30 - 55 * math.cos(math.pi * i / 16)) for i in range(17)]
        revolve(s, prof, 32, col)
    elif name == "Cylinde":
        extrude(s, ngon(48, 40), -20, 70, col, False)
    elif name == "Prism":
        extrude(s, ngon(52, 6), -20, 70, col)
    elif name == "Cone":
        revolve(s, [(0, -20), (55, -20), (0, 80)], 40, col)
    elif name == "Pyramid":
        base = ngon(62, 4, start=math.pi / 4)
        s.add([(x, y, -20) for x, y in base[::-1]], col)
        for i in range(4):
            (ax, ay), (bx, by) = base[i], base[(i + 1) % 4]
            s.add([(ax, ay, -20), (bx, by, -20), (0, 0, 75)], col)
    elif name == "Torus":
        R, r, n, m = 48, 18, 36, 16
        for i in range(n):
            for j in range(m):
                def tp(a, b):
                    u, v = 2 * math.pi * a / n, 2 * math.pi * b / m
                    return ((R + r * math.cos(v)) * math.cos(u), (R + r * math.cos(v)) * math.sin(u), 25 + r * math.sin(v))
                s.add([tp(i, j), tp(i + 1, j), tp(i + 1, j + 1), tp(i, j + 1)], col, False)
    elif name == "Tube":
        n = 40
        outer, inner = ngon(55, n), ngon(32, n)
        for i in range(n):
            j = (i + 1) % n
            (ox, oy), (px, py) = outer[i], outer[j]
            (ix, iy), (qx, qy) = inner[i], inner[j]
            s.add([(ox, oy, -20), (px, py, -20), (px, py, 70), (ox, oy, 70)], col, False)
            s.add([(qx, qy, -20), (ix, iy, -20), (ix, iy, 70), (qx, qy, 70)], col, False)
            s.add([(ox, oy, 70), (px, py, 70), (qx, qy, 70), (ix, iy, 70)], col, False)
            s.add([(px, py, -20), (ox, oy, -20), (ix, iy, -20), (qx, qy, -20)], col, False)
    elif name == "Roof":
        tri = [(-45, -20), (45, -20), (0, 45)]
        c = (0, 0, 5)
        s.add([(-55, x, z) for x, z in tri], col, center=c)
        s.add([(55, x, z) for x, z in tri], col, center=c)
        for i in range(3):
            (ax, az_), (bx, bz) = tri[i], tri[(i + 1) % 3]
            s.add([(-55, ax, az_), (55, ax, az_), (55, bx, bz), (-55, bx, bz)], col, center=c)
    elif name == "Wedge":
        tri = [(-45, -20), (45, -20), (-45, 55)]
        c = (0, -15, 5)
        s.add([(-50, x, z) for x, z in tri], col, center=c)
        s.add([(50, x, z) for x, z in tri], col, center=c)
        for i in range(3):
            (ax, az_), (bx, bz) = tri[i], tri[(i + 1) % 3]
            s.add([(-50, ax, az_), (50, ax, az_), (50, bx, bz), (-50, bx, bz)], col, center=c)
    elif name == "Star":
        outline = []
        for i in range(10):
            r = 62 if i % 2 == 0 else 26
            a = math.pi / 2 + math.pi * i / 5
            outline.append((r * math.cos(a), r * math.sin(a)))
        extrude(s, outline, -10, 30, col)
    return [s.svg()]


def files_picture():
    return [path("M60 20 L150 20 L185 55 L185 215 L60 215 Z", fill=WHITE, stroke=INK, sw=6),
            path("M150 20 L150 55 L185 55", stroke=INK, sw=6),
            cube(122, 150, 42), line([(80, 85), (160, 85)], stroke=GREY, sw=6), line([(80, 105), (140, 105)], stroke=GREY, sw=6)]


def base_model(s, color="#b0bec5"):
    box3(s, -45, -45, -20, 45, 45, 50, color)


def infill_picture(percent):
    body = [rect(30, 30, 180, 180, 8, fill="#eceff1", stroke=INK, sw=8)]
    if percent >= 100:
        body.append(rect(42, 42, 156, 156, 4, fill=ORANGE))
    elif percent > 0:
        spacing = 8.0 * 100.0 / percent
        k = -180.0
        while k < 180.0:
            x0, y0, x1, y1 = 42 + k, 198, 42 + k + 156, 42
            # Clip the 45 degree line to the inner square.
            if x0 < 42:
                y0 -= 42 - x0
                x0 = 42
            if x1 > 198:
                y1 += x1 - 198
                x1 = 198
            if x0 < x1:
                body.append(line([(x0, y0), (x1, y1)], stroke=ORANGE, sw=5))
            k += spacing
    return body


def subtype_picture(name):
    if name.startswith("Infill "):
        return infill_picture(int(name.split()[1].rstrip("%")))
    if name in BASE_SHAPES:
        return files_picture() if name == "Files" else shape_picture(name)
    s = Scene()
    extra = []
    if name == "Original":
        base_model(s)
        extrude(s, ngon(22, 24), 50, 75, "#b0bec5", False)
    elif name == "Union":
        base_model(s)
        extrude(s, ngon(30, 32, 40, 40), -20, 80, BLUE, False)
    elif name == "Subtract":
        # A block with a round hole through it.
        n = 32
        hole = ngon(24, n)
        sq = [(-50, -50), (50, -50), (50, 50), (-50, 50)]
        for i in range(4):
            (ax, ay), (bx, by) = sq[i], sq[(i + 1) % 4]
            s.add([(ax, ay, -20), (bx, by, -20), (bx, by, 50), (ax, ay, 50)], "#b0bec5")
        for i in range(n):
            (ax, ay), (bx, by) = hole[i], hole[(i + 1) % n]
            s.add([(bx, by, -20), (ax, ay, -20), (ax, ay, 50), (bx, by, 50)], RED, False)
        body = [s.svg()]
        top = [s.view((x, y, 50)) for x, y in sq]
        ring = [s.view((x, y, 50)) for x, y in hole]
        scr = lambda q: "%s %s" % (f(s.cx + s.scale * q[0]), f(s.cy - s.scale * q[1]))
        d = "M" + " L".join(scr(q) for q in top) + " Z M" + " L".join(scr(q) for q in ring) + " Z"
        body.append(path(d, fill="#dde3e6", stroke=INK, sw=1.2, extra='fill-rule="evenodd"'))
        return body
    elif name == "Separate":
        box3(s, -60, -45, -20, -6, 45, 50, "#b0bec5")
        box3(s, 6, -45, -20, 60, 45, 50, BLUE)
    elif name == "Extruder 2":
        box3(s, -45, -45, -20, 45, 45, 15, "#b0bec5")
        box3(s, -45, -45, 15, 45, 45, 50, BLUE)
        extra = [circle(24 + 18 * i, 220, 7, fill=INK) for i in range(2)]
    elif name == "Extruder 3":
        box3(s, -45, -45, -20, 45, 45, 4, "#b0bec5")
        box3(s, -45, -45, 4, 45, 45, 28, BLUE)
        box3(s, -45, -45, 28, 45, 45, 52, ORANGE)
        extra = [circle(24 + 18 * i, 220, 7, fill=INK) for i in range(3)]
    elif name == "Support":
        box3(s, -60, -25, 30, 60, 25, 55, "#b0bec5")
        box3(s, -15, -20, -25, 15, 20, 30, "#b0bec5")
        for x in (-52, -36, 30, 46):
            for y in (-15, 8):
                box3(s, x, y, -25, x + 6, y + 6, 30, GREEN)
    elif name == "Surface":
        n = 12
        def h(i, j):
            return 30 + 12 * math.sin(i * 0.9) * math.cos(j * 0.7)
        step = 110.0 / n
        for i in range(n):
            for j in range(n):
                x0, y0 = -55 + i * step, -55 + j * step
                s.add([(x0, y0, h(i, j)), (x0 + step, y0, h(i + 1, j)), (x0 + step, y0 + step, h(i + 1, j + 1)),
                       (x0, y0 + step, h(i, j + 1))], ORANGE, False)
        box3(s, -55, -55, -20, 55, 55, 18, "#b0bec5")
    elif name == "Purge Tower":
        box3(s, -60, -35, -20, 20, 45, 40, "#b0bec5")
        extrude(s, ngon(14, 6, 45, -45), -20, 90, ORANGE)
    return [s.svg()] + extra


# ---- banner and application icon ------------------------------------------

def banner():
    w, h = BANNER
    defs = ('<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#0d47a1"/><stop offset="1" stop-color="#42a5f5"/></linearGradient>'
            '<linearGradient id="glow" x1="0" y1="0" x2="1" y2="0">'
            '<stop offset="0" stop-color="#ffffff" stop-opacity="0"/><stop offset="1" stop-color="#ffffff" stop-opacity="0.25"/></linearGradient>')
    body = [rect(0, 0, w, h, 0, fill="url(#sky)"), rect(0, 0, w, h, 0, fill="url(#glow)")]
    for i in range(12):
        body.append(line([(0, 120 + 60 * i), (w, 40 + 60 * i)], stroke="#ffffff", sw=1.5, extra='stroke-opacity="0.12"'))
    # A printer frame printing a layered vase.
    fx, fy, fw, fh = 820, 110, 620, 680
    body += [rect(fx, fy, fw, fh, 24, fill="#263238", stroke="#eceff1", sw=10),
             rect(fx + 40, fy + 40, fw - 80, fh - 80, 12, fill="#37474f"),
             rect(fx + 60, fy + 150, fw - 120, 22, 8, fill="#b0bec5"),
             rect(fx + 250, fy + 120, 120, 80, 10, fill=ORANGE, stroke="#eceff1", sw=6),
             poly([(fx + 290, fy + 200), (fx + 330, fy + 200), (fx + 310, fy + 240)], fill="#eceff1"),
             rect(fx + 90, fy + fh - 110, fw - 180, 30, 6, fill="#eceff1")]
    base_y = fy + fh - 110
    for i in range(22):
        r = 120 + 60 * math.sin(i / 21 * math.pi * 1.2) - i * 2
        col = "#ffb74d" if i % 2 else ORANGE
        body.append(rect(fx + fw / 2 - r, base_y - 17 * (i + 1), 2 * r, 15, 7, fill=col))
    # Layers fanning out to the left: slices of the model.
    for i in range(8):
        y = 260 + 60 * i
        body.append(rect(140 + 20 * i, y, 520 - 40 * i, 36, 18, fill="#ffffff", extra='fill-opacity="%s"' % f(0.85 - 0.08 * i)))
        body.append(rect(160 + 20 * i, y + 12, 200 - 10 * i, 12, 6, fill=BLUE))
    return svg(w, h, body, defs)


def brio_icon():
    defs = ('<linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">'
            '<stop offset="0" stop-color="#42a5f5"/><stop offset="1" stop-color="#0d47a1"/></linearGradient>')
    body = [rect(8, 8, 240, 240, 52, fill="url(#bg)")]
    for i in range(5):
        w = 150 - 18 * i
        body.append(rect(128 - w / 2, 196 - 28 * i, w, 22, 11, fill=(ORANGE if i % 2 == 0 else "#ffcc80")))
    body += [rect(98, 26, 60, 34, 8, fill="#eceff1"), poly([(110, 60), (146, 60), (128, 84)], fill="#eceff1")]
    return svg(256, 256, body, defs)


# ---- rendering and packing -----------------------------------------------

def pack_icns(pngs):
    chunks = b"".join(t + struct.pack(">I", len(pngs[s]) + 8) + pngs[s] for s, t in ICNS_TYPES)
    return b"icns" + struct.pack(">I", len(chunks) + 8) + chunks


def pack_ico(pngs):
    head = struct.pack("<HHH", 0, 1, len(ICO_SIZES))
    offset = 6 + 16 * len(ICO_SIZES)
    entries, data = b"", b""
    for s in ICO_SIZES:
        png = pngs[s]
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return head + entries + data


def qrc(names):
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '<qresource prefix="/">']
    for alias, rel in names:
        lines.append('    <file alias="%s">%s</file>' % (alias, rel))
    lines += ['</qresource>', '</RCC>', '']
    return "\n".join(lines).encode("utf-8")


def sources():
    """[(svg path, svg bytes, [(png path, width, height)])]"""
    out = []
    drawn = icons()
    for name in ICON_NAMES:
        out.append(("res/svg/%s.svg" % name, svg(ICON, ICON, drawn[name]), [("res/image/%s.png" % name, ICON, ICON)]))
    for name in SUBMODEL_TYPES + BASE_SHAPES + ["Original"]:
        out.append(("res/svg/SubType/%s.svg" % name, svg(SUBTYPE, SUBTYPE, subtype_picture(name)),
                    [("res/image/SubType/%s.png" % name, SUBTYPE, SUBTYPE)]))
    out.append(("res/svg/banner_default.svg", banner(), [("res/image/banner_default.png",) + BANNER]))
    out.append(("res/svg/brio.svg", brio_icon(), [("ico/brio_%d.png" % s, s, s) for s in ICO_SIZES]))
    return out


def generate(renderer):
    files = {}
    with tempfile.TemporaryDirectory(prefix="orv_pictures_") as tmp:
        jobs = []
        for svg_rel, data, targets in sources():
            files[svg_rel] = data
            src = os.path.join(tmp, svg_rel)
            os.makedirs(os.path.dirname(src), exist_ok=True)
            with open(src, "wb") as fh:
                fh.write(data)
            for rel, w, h in targets:
                dst = os.path.join(tmp, "out", rel)
                os.makedirs(os.path.dirname(dst), exist_ok=True)
                jobs.append((src, dst, rel, w, h))
        listing = os.path.join(tmp, "jobs.txt")
        with open(listing, "w", encoding="utf-8") as fh:
            for src, dst, _rel, w, h in jobs:
                fh.write("%s\t%s\t%d\t%d\n" % (src, dst, w, h))
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        r = subprocess.run([renderer, listing], env=env, capture_output=True, text=True)
        if r.returncode != 0:
            raise common.DataError("res/image", "renderer failed: " + (r.stderr.strip() or str(r.returncode)))
        icon_pngs = {}
        for _src, dst, rel, w, h in jobs:
            with open(dst, "rb") as fh:
                png = fh.read()
            if png[:8] != b"\x89PNG\r\n\x1a\n":
                raise common.DataError(rel, "renderer wrote no PNG")
            if rel.startswith("ico/"):
                icon_pngs[w] = png
            else:
                files[rel] = png
    files["ico/brio.icns"] = pack_icns(icon_pngs)
    files["ico/brio.ico"] = pack_ico(icon_pngs)
    names = [(rel[len(""):], "../" + rel) for rel in sorted(files) if rel.startswith(("res/image/", "ico/"))]
    files["res/images.qrc"] = qrc(names)
    return files
