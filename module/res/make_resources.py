#!/usr/bin/env python3
"""Draws the module's bitmaps and icons (run once; the outputs are committed next to this script)."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16-colour VGA palette used by the 4-bit pictures.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def dib_4bpp(width, height, pixel, height_field=None):
    """BITMAPINFOHEADER + palette + 4-bit rows (bottom-up) for pixel(x, y) -> palette index."""
    stride = ((width * 4 + 31) // 32) * 4
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            v = pixel(x, y) & 15
            if x % 2 == 0:
                row[x // 2] |= v << 4
            else:
                row[x // 2] |= v
        rows += row
    hdr = struct.pack('<IiiHHIIiiII', 40, width, height_field or height, 1, 4, 0, len(rows), 0, 0, 16, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in VGA)
    return hdr + pal, rows


def dib_24bpp(width, height, pixel):
    stride = ((width * 24 + 31) // 32) * 4
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            r, g, b = pixel(x, y)
            row[x * 3:x * 3 + 3] = bytes((b, g, r))
        rows += row
    hdr = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0)
    return hdr, rows


def write_bmp(name, info, rows):
    off = 14 + len(info)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', off + len(rows), 0, 0, off))
        f.write(info)
        f.write(rows)


def write_ico(name, size, pixel):
    info, rows = dib_4bpp(size, size, pixel, height_field=size * 2)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # every pixel opaque
    image = info + rows + mask
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(struct.pack('<HHH', 0, 1, 1))
        f.write(struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), 6 + 16))
        f.write(image)


def lens(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def toolbox(x, y):
    # A small camera: grey body, dark lens, red record light, on a light background.
    if 6 <= x <= 25 and 9 <= y <= 23:
        if lens(x, y, 14, 16, 5):
            return 0 if lens(x, y, 14, 16, 3) else 8
        if 21 <= x <= 23 and 11 <= y <= 12:
            return 9
        return 7 if (x in (6, 25) or y in (9, 23)) else 15
    if 26 <= x <= 29 and 12 <= y <= 20:
        return 8
    return 7


def small(x, y):
    if 2 <= x <= 13 and 4 <= y <= 11:
        return 0 if lens(x, y, 7, 8, 2) else 8
    return 7


def emblem(x, y):
    # Orange ring with a play triangle on black, the title colour of the idle picture.
    cx, cy = 87, 83
    d = math.hypot(x - cx, y - cy)
    if 60 <= d <= 72:
        return (255, 137, 5)
    tx, ty = x - cx, y - cy
    if -18 <= tx <= 26 and abs(ty) <= (26 - tx) * 0.6:
        return (255, 137, 5)
    return (0, 0, 0)


def no_video(x, y):
    # Dark grey field with a crossed-out camera outline.
    border = x < 3 or y < 3 or x >= 197 or y >= 147
    if border:
        return (96, 96, 96)
    on_cross = abs((x - 100) - (y - 75) * 4 / 3) < 3 or abs((x - 100) + (y - 75) * 4 / 3) < 3
    in_body = 60 <= x <= 130 and 50 <= y <= 100
    body_edge = in_body and (x < 64 or x > 126 or y < 54 or y > 96)
    if on_cross and 40 <= x <= 160:
        return (200, 40, 40)
    if body_edge or (130 < x <= 145 and 62 <= y <= 88 and (x > 141 or y < 66 or y > 84)):
        return (180, 180, 180)
    return (32, 32, 32)


def icon_big(x, y):
    if lens(x, y, 16, 16, 14):
        return 0 if lens(x, y, 16, 16, 7) else (12 if lens(x, y, 16, 16, 11) else 8)
    return 7


def icon_two(x, y):
    if lens(x, y, 16, 16, 14):
        return 9 if lens(x, y, 16, 16, 5) else 0
    return 7


if __name__ == '__main__':
    write_bmp('toolbox_102.bmp', *dib_4bpp(32, 31, toolbox))
    write_bmp('small_104.bmp', *dib_4bpp(16, 16, small))
    write_bmp('logo_211.bmp', *dib_24bpp(174, 166, emblem))
    write_bmp('novideo_212.bmp', *dib_24bpp(200, 150, no_video))
    write_ico('qor_ctrl_1.ico', 32, icon_big)
    write_ico('qor_ctrl_2.ico', 32, icon_two)
