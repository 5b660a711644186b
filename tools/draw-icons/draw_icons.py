#!/usr/bin/env python3
"""Draws the window's icons as PNG files (standard library only).

The twelve image-list icons and the two button glyphs are drawn on the image list's background
colour (red 212, green 208, blue 200); the window keys that colour out, so these files keep it opaque.
The application icon has a real alpha channel.

Each image-list icon and glyph is also drawn at twice the size, as NAME@2x.png, for screens scaled
by 1.5 or 2: the shapes are evaluated afresh on the finer grid, so their edges stay sharp instead of
being blown up from the small picture.

    python3 tools/draw-icons/draw_icons.py [--out resources/icons] [--preview sheet.png]

--preview also writes every picture enlarged eight times on one sheet, for looking at them.
"""
import argparse
import math
import os
import struct
import zlib

BG = (212, 208, 200)
CLEAR = None  # transparent, application icon only

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
RED = (232, 24, 16)
DARK_RED = (128, 0, 0)
GREEN = (40, 184, 40)
DARK_GREEN = (0, 96, 0)
YELLOW = (255, 232, 0)
DARK_YELLOW = (160, 120, 0)
FOLDER = (248, 208, 64)
FOLDER_BACK = (208, 160, 24)
GREY = (128, 128, 128)
SILVER = (192, 192, 192)
GLASS = (224, 240, 255)
SAND = (224, 176, 64)
WOOD = (150, 90, 40)
DARK_WOOD = (90, 50, 20)
CHIP = (48, 48, 56)
PIN = (200, 200, 208)
DIGIT = (120, 255, 120)


# Drawing scale: 1 for the pictures as the form names them, 2 for their @2x versions. The drawing
# functions work in the small picture's pixel coordinates either way.
SCALE = 1


class Canvas:
    def __init__(self, w, h, bg=BG):
        self.s = SCALE
        self.w, self.h = w * self.s, h * self.s
        self.px = [[bg] * self.w for _ in range(self.h)]

    def set(self, x, y, c):
        """One pixel of the small picture: a block of s x s pixels here."""
        for dy in range(self.s):
            for dx in range(self.s):
                self.put(x * self.s + dx, y * self.s + dy, c)

    def put(self, x, y, c):
        """One pixel of this canvas."""
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def mask(self, inside, samples=4):
        """Pixels whose area lies at least half inside the shape (hard edges, like the old icons)."""
        m = set()
        n = samples * samples
        s = self.s
        for y in range(self.h):
            for x in range(self.w):
                hits = 0
                for sy in range(samples):
                    for sx in range(samples):
                        if inside((x + (sx + 0.5) / samples) / s, (y + (sy + 0.5) / samples) / s):
                            hits += 1
                if hits * 2 >= n:
                    m.add((x, y))
        return m

    def fill(self, inside, color, outline=None):
        m = self.mask(inside)
        # The outline is one pixel of the small picture wide at every scale.
        near = [(d * k, e * k) for k in range(1, self.s + 1) for d, e in ((1, 0), (-1, 0), (0, 1), (0, -1))]
        for (x, y) in m:
            edge = any((x + dx, y + dy) not in m for dx, dy in near)
            self.put(x, y, outline if (outline and edge) else color)
        return m

    def rect(self, x0, y0, x1, y1, color):
        """Inclusive pixel rectangle."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, color)

    def pixels(self, rows, palette, x0=0, y0=0):
        """Draws a small pixel map; '.' leaves the pixel as it is."""
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != '.':
                    self.set(x0 + dx, y0 + dy, palette[ch])


# Shapes: functions of a point (x, y) in pixel coordinates.
def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1, a0=0.0, a1=360.0):
    """Annulus, optionally only between angles a0..a1 (degrees, 0 = right, counter-clockwise, y up)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not (r0 <= d <= r1):
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        if a1 - a0 >= 360:
            return True
        return lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
    return inside


def segment(x0, y0, x1, y1, width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
    return inside


def polyline(points, width):
    segs = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: any(s(x, y) for s in segs)


def polygon(points):
    def inside(x, y):
        c = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def arrow_head(cx, cy, r, angle, size, clockwise):
    """Triangle at angle on a circle of radius r, pointing along the circle."""
    a = math.radians(angle)
    px, py = cx + r * math.cos(a), cy - r * math.sin(a)
    # tangent direction of travel
    tx, ty = (math.sin(a), math.cos(a)) if clockwise else (-math.sin(a), -math.cos(a))
    nx, ny = math.cos(a), -math.sin(a)
    tip = (px + tx * size, py + ty * size)
    b1 = (px + nx * size * 0.9, py + ny * size * 0.9)
    b2 = (px - nx * size * 0.9, py - ny * size * 0.9)
    return polygon([tip, b1, b2])


def exclamation(c, x, top, bottom, color):
    c.rect(x, top, x + 1, bottom - 3, color)
    c.rect(x, bottom - 1, x + 1, bottom, color)


# The twelve icons of the image list, in index order.
def icon_tick():
    c = Canvas(16, 16)
    c.fill(polyline([(2.5, 8.5), (6.0, 12.0), (13.5, 3.0)], 3.0), RED, DARK_RED)
    return c


def icon_cross():
    c = Canvas(16, 16)
    c.fill(union(segment(3.5, 3.5, 12.5, 12.5, 3.2), segment(12.5, 3.5, 3.5, 12.5, 3.2)), RED, DARK_RED)
    return c


def icon_green_arrows():
    c = Canvas(16, 16)
    cx = cy = 8.0
    # two arcs chasing each other clockwise, each ending in a broad head
    arcs = union(ring(cx, cy, 3.4, 5.8, 62, 175), ring(cx, cy, 3.4, 5.8, 242, 355))
    heads = union(arrow_head(cx, cy, 4.6, 62, 3.6, True), arrow_head(cx, cy, 4.6, 242, 3.6, True))
    c.fill(union(arcs, heads), GREEN, DARK_GREEN)
    return c


def icon_prohibition():
    c = Canvas(16, 16)
    c.fill(disc(8, 8, 7.5), RED, DARK_RED)
    c.fill(disc(8, 8, 5.0), WHITE)
    exclamation(c, 7, 4, 11, RED)
    return c


def icon_red_arrow_exclamation():
    c = Canvas(16, 16)
    cx = cy = 8.0
    c.fill(union(ring(cx, cy, 5.0, 7.4, 100, 395), arrow_head(cx, cy, 6.0, 100, 3.4, False)), RED, DARK_RED)
    exclamation(c, 7, 4, 11, RED)
    return c


def icon_red_arrow_right():
    c = Canvas(16, 16)
    c.fill(polygon([(1.5, 6.0), (8.5, 6.0), (8.5, 2.5), (14.5, 8.0), (8.5, 13.5), (8.5, 10.0), (1.5, 10.0)]),
           RED, DARK_RED)
    return c


def face(c, color, outline, smile):
    c.fill(disc(8, 8, 7.4), color, outline)
    c.rect(5, 5, 5, 6, BLACK)
    c.rect(10, 5, 10, 6, BLACK)
    if smile:
        c.fill(ring(8, 7.5, 3.6, 4.6, 200, 340), BLACK)
    else:
        c.fill(ring(8, 14.5, 3.4, 4.8, 40, 140), BLACK)


def icon_smiling_face():
    c = Canvas(16, 16)
    face(c, YELLOW, DARK_YELLOW, True)
    return c


def icon_sad_face():
    c = Canvas(16, 16)
    face(c, GREEN, DARK_GREEN, False)
    return c


def icon_no_entry():
    c = Canvas(16, 16)
    c.fill(disc(8, 8, 7.5), RED, DARK_RED)
    c.rect(3, 7, 12, 8, WHITE)
    return c


def draw_folder(c, ox=0, oy=0):
    # back of the folder with its tab
    c.fill(polygon([(1 + ox, 3 + oy), (6 + ox, 3 + oy), (7 + ox, 4.5 + oy), (13 + ox, 4.5 + oy),
                    (13 + ox, 13 + oy), (1 + ox, 13 + oy)]), FOLDER_BACK, DARK_YELLOW)
    # front flap, tilted open
    c.fill(polygon([(3.5 + ox, 7.5 + oy), (15.5 + ox, 7.5 + oy), (13 + ox, 13 + oy), (1 + ox, 13 + oy)]),
           FOLDER, DARK_YELLOW)


def icon_open_folder():
    c = Canvas(16, 16)
    draw_folder(c)
    return c


def icon_hourglass():
    c = Canvas(16, 16)
    glass = union(polygon([(4, 2.5), (12, 2.5), (8.6, 8), (12, 13.5), (4, 13.5), (7.4, 8)]))
    c.fill(glass, GLASS, BLACK)
    # sand: a little left on top, a heap below, a thin stream between
    c.fill(polygon([(6.2, 5.5), (9.8, 5.5), (8.3, 7.6), (7.7, 7.6)]), SAND)
    c.fill(polygon([(8, 9.5), (10.8, 12.6), (5.2, 12.6)]), SAND)
    c.rect(8, 8, 8, 9, SAND)
    c.rect(3, 1, 12, 2, WOOD)
    c.rect(3, 13, 12, 14, WOOD)
    return c


def icon_clock():
    c = Canvas(16, 16)
    c.fill(disc(8, 8, 7.4), WHITE, BLACK)
    for k in range(12):
        a = math.radians(k * 30)
        x, y = 8 + 5.6 * math.cos(a), 8 - 5.6 * math.sin(a)
        c.set(int(x), int(y), GREY if k % 3 else BLACK)
    c.fill(segment(8, 8, 8, 3.6, 1.2), BLACK)      # minute hand at twelve
    c.fill(segment(8, 8, 11.2, 8, 1.2), BLACK)     # hour hand at three
    c.set(7, 7, RED)
    return c


ICONS = [
    ("imagelist-00-tick", icon_tick),
    ("imagelist-01-cross", icon_cross),
    ("imagelist-02-green-arrows", icon_green_arrows),
    ("imagelist-03-prohibition", icon_prohibition),
    ("imagelist-04-arrow-exclamation", icon_red_arrow_exclamation),
    ("imagelist-05-arrow-right", icon_red_arrow_right),
    ("imagelist-06-smiling-face", icon_smiling_face),
    ("imagelist-07-sad-face", icon_sad_face),
    ("imagelist-08-no-entry", icon_no_entry),
    ("imagelist-09-open-folder", icon_open_folder),
    ("imagelist-10-hourglass", icon_hourglass),
    ("imagelist-11-clock", icon_clock),
]


# Button glyphs
def glyph_open_folder():
    c = Canvas(16, 16)
    draw_folder(c)
    # a sheet of paper peeking out of the folder
    c.rect(4, 2, 10, 6, WHITE)
    c.rect(5, 3, 9, 3, GREY)
    c.rect(5, 5, 8, 5, GREY)
    draw_folder_front_only(c)
    return c


def draw_folder_front_only(c):
    c.fill(polygon([(3.5, 7.5), (15.5, 7.5), (13, 13), (1, 13)]), FOLDER, DARK_YELLOW)


def glyph_exit_door():
    c = Canvas(18, 18)
    # door frame with the dark opening
    c.rect(2, 1, 11, 16, DARK_WOOD)
    c.rect(3, 2, 10, 16, BLACK)
    # door leaf swung open towards the viewer
    c.fill(polygon([(3, 2), (8, 4), (8, 17), (3, 16)]), WOOD, DARK_WOOD)
    c.set(7, 10, YELLOW)
    # green arrow leaving through the door
    c.fill(polygon([(9, 7.5), (13, 7.5), (13, 5), (17.5, 9), (13, 13), (13, 10.5), (9, 10.5)]), GREEN, DARK_GREEN)
    # floor
    c.rect(0, 17, 17, 17, GREY)
    return c


def disabled(c):
    """The look of a disabled glyph: the shape embossed in grey, with a white shadow."""
    d = Canvas(c.w // c.s, c.h // c.s)
    shape = [(x, y) for y in range(c.h) for x in range(c.w) if c.px[y][x] != BG]
    for (x, y) in shape:
        d.put(x + c.s, y + c.s, WHITE)
    for (x, y) in shape:
        r, g, b = c.px[y][x]
        lum = 0.3 * r + 0.59 * g + 0.11 * b
        d.put(x, y, GREY if lum < 200 else SILVER)
    return d


# Application icon: a chip with ones and zeros and a red signal trace.
DIGITS = {
    '0': ["111", "101", "101", "101", "111"],
    '1': ["010", "110", "010", "010", "111"],
}


def app_icon():
    c = Canvas(32, 32, CLEAR)
    # pins on the left and right
    for i in range(6):
        y = 8 + i * 3
        c.rect(3, y, 6, y + 1, PIN)
        c.rect(25, y, 28, y + 1, PIN)
    # body
    c.rect(6, 5, 25, 26, CHIP)
    c.rect(6, 5, 25, 5, GREY)
    c.rect(6, 5, 6, 26, GREY)
    c.set(9, 8, SILVER)  # pin-one dot
    # ones and zeros
    for row, text in enumerate(["101", "010", "110"]):
        for col, ch in enumerate(text):
            x0, y0 = 10 + col * 4, 9 + row * 6
            for dy, bits in enumerate(DIGITS[ch]):
                for dx, bit in enumerate(bits):
                    if bit == '1':
                        c.set(x0 + dx, y0 + dy, DIGIT)
    # the red signal trace: from the last right-hand pin out to the edge as a square wave
    trace = [(28, 23), (29, 23), (29, 29), (23, 29), (23, 31), (19, 31), (19, 28), (15, 28), (15, 31),
             (11, 31), (11, 28), (7, 28), (7, 30), (0, 30)]
    for (x0, y0), (x1, y1) in zip(trace, trace[1:]):
        for x in range(min(x0, x1), max(x0, x1) + 1):
            for y in range(min(y0, y1), max(y0, y1) + 1):
                c.set(x, y, RED)
    return c


def write_png(path, canvas):
    alpha = any(p is None for row in canvas.px for p in row)
    raw = bytearray()
    for row in canvas.px:
        raw.append(0)  # filter: none
        for p in row:
            if alpha:
                raw.extend((0, 0, 0, 0) if p is None else (*p, 255))
            else:
                raw.extend(p)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6 if alpha else 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) \
        + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def preview(path, pictures, scale=8):
    """All pictures enlarged on one sheet, the keyed background shown as the window would."""
    gap = 4
    width = sum(p.w * scale + gap for p in pictures) + gap
    height = max(p.h for p in pictures) * scale + 2 * gap
    sheet = Canvas(width, height, (239, 239, 239))
    x = gap
    for p in pictures:
        for y in range(p.h):
            for px in range(p.w):
                v = p.px[y][px]
                if v is None or v == BG:
                    continue
                sheet.rect(x + px * scale, gap + y * scale, x + px * scale + scale - 1,
                           gap + y * scale + scale - 1, v)
        x += p.w * scale + gap
    write_png(path, sheet)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "icons"))
    ap.add_argument("--preview")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    global SCALE
    pictures = []
    for scale, suffix in ((1, ""), (2, "@2x")):
        SCALE = scale
        for name, draw in ICONS:
            c = draw()
            write_png(os.path.join(args.out, name + suffix + ".png"), c)
            pictures.append(c)
        for name, draw in (("glyph-open-folder", glyph_open_folder), ("glyph-exit-door", glyph_exit_door)):
            c = draw()
            write_png(os.path.join(args.out, name + suffix + ".png"), c)
            d = disabled(c)
            write_png(os.path.join(args.out, name + "-disabled" + suffix + ".png"), d)
            pictures += [c, d]
    SCALE = 1
    a = app_icon()
    write_png(os.path.join(args.out, "app.png"), a)
    pictures.append(a)
    if args.preview:
        preview(args.preview, pictures)


if __name__ == "__main__":
    main()
