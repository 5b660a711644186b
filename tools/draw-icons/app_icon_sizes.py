#!/usr/bin/env python3
"""Writes the application icon in the hicolor theme's other sizes (standard library only).

The icon is drawn at 32 x 32 (draw_icons.py, resources/icons/app.png). Desktops ask the theme for
other sizes too (menus 16 and 24, launchers 48 and up); each is resampled here by area, so the
whole-number enlargements stay as crisp as the original and the others blend only at pixel edges.

    python3 tools/draw-icons/app_icon_sizes.py [--out resources/icons/hicolor]

writes OUT/<N>x<N>/apps/nqv-uploader.png for every size below. The 32 x 32 one is app.png itself.
"""
import argparse
import os
import struct
import zlib

import draw_icons

SIZES = (16, 24, 48, 64, 128, 256)


def rgba_rows(canvas):
    """The canvas as rows of (r, g, b, a) with a in 0..1."""
    return [[(0, 0, 0, 0.0) if p is None else (*p, 1.0) for p in row] for row in canvas.px]


def resample(rows, size):
    """Area-weighted resampling to size x size; colours are averaged weighted by their opacity."""
    src = len(rows)
    scale = src / size

    def spans(i):
        lo, hi = i * scale, (i + 1) * scale
        out = []
        k = int(lo)
        while k < hi and k < src:
            w = min(hi, k + 1) - max(lo, k)
            if w > 1e-9:
                out.append((k, w))
            k += 1
        return out

    result = []
    for y in range(size):
        ys = spans(y)
        row = []
        for x in range(size):
            xs = spans(x)
            r = g = b = a = area = 0.0
            for sy, wy in ys:
                for sx, wx in xs:
                    w = wy * wx
                    pr, pg, pb, pa = rows[sy][sx]
                    r += pr * pa * w
                    g += pg * pa * w
                    b += pb * pa * w
                    a += pa * w
                    area += w
            if a > 0:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / area)))
            else:
                row.append((0, 0, 0, 0))
        result.append(row)
    return result


def write_rgba_png(path, rows):
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for p in row:
            raw.extend(p)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    h, w = len(rows), len(rows[0])
    header = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) \
        + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "icons", "hicolor"))
    args = ap.parse_args()
    rows = rgba_rows(draw_icons.app_icon())
    for size in SIZES:
        folder = os.path.join(args.out, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        write_rgba_png(os.path.join(folder, "nqv-uploader.png"), resample(rows, size))


if __name__ == "__main__":
    main()
