#!/usr/bin/env python3
"""Draws Trelvane's program icon as SVG for the desktop's menus and software
centres: the design of ui/icon/draw_program_icon.py (a part program
sheet beside an end mill, on a 32 x 32 grid, in the same colours) in shapes
instead of pixels, so that it stays sharp at every size.

    python3 draw_icon_svg.py > trelvane.svg
"""

BLACK, NAVY, TEAL, SILVER = '#000000', '#000080', '#008080', '#C0C0C0'
GREY, RED, YELLOW, WHITE = '#808080', '#FF0000', '#FFFF00', '#FFFFFF'
CYAN, OLIVE = '#00FFFF', '#808000'

shapes = []


def rect(x, y, w, h, fill, extra=''):
    shapes.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="{fill}"{extra}/>')


def path(d, fill, stroke=None, extra=''):
    line = f' stroke="{stroke}" stroke-width="1" stroke-linejoin="round"' if stroke else ''
    shapes.append(f'<path d="{d}" fill="{fill}"{line}{extra}/>')


# The sheet of a part program, its top right corner folded down. Edges run
# through the middle of the pixel rows and columns the small icon draws them on.
PX0, PY0, PX1, PY1, FOLD = 1, 1, 19, 30, 5
L, T, R, B = PX0 + 0.5, PY0 + 0.5, PX1 + 0.5, PY1 + 0.5
path(f'M{L},{T} H{R - FOLD} L{R},{T + FOLD} V{B} H{L} Z', WHITE, BLACK)
path(f'M{R - FOLD},{T} V{T + FOLD} H{R} Z', SILVER, BLACK)

# Blocks of G-code: a red address letter, then the words in navy.
for y, length in [(5, 8), (8, 11), (11, 13), (14, 9), (17, 12), (20, 10), (23, 13), (26, 7)]:
    rect(4, y, 2, 1, RED)
    rect(7, y, length - 3, 1, NAVY)

# The end mill: shank lit from the left, collar, helical flutes, cutting end.
TX0, TX1 = 22, 29
rect(TX0, 1, TX1 - TX0 + 1, 12, SILVER)
rect(TX0 + 1, 1, 2, 12, WHITE)
rect(TX1 - 1, 1, 2, 12, GREY)
path(f'M{TX0 - 0.5},13 V0.5 H{TX1 + 1.5} V13', 'none', BLACK)
rect(TX0 - 1, 13, TX1 - TX0 + 3, 1, BLACK)
body = (f'M{TX0 - 0.5},14 V26 L{TX0 + 2},29.5 H{TX1 - 1} L{TX1 + 1.5},26 V14 Z')
shapes.append(f'<clipPath id="flutes"><path d="{body}"/></clipPath>')
path(body, TEAL)
# Cyan bands where the small icon has (x + y) % 4 of 2 or 3: diagonals of
# width two, every four pixels.
bands = []
for k in range(8, 15):
    a = 4 * k + 2  # the band holds x + y from a to a + 2
    bands.append(f'M{a - 14},14 H{a - 12} L{a - 30},32 H{a - 32} Z')
shapes.append(f'<path d="{" ".join(bands)}" fill="{CYAN}" clip-path="url(#flutes)"/>')
path(body, 'none', BLACK)

# Chips flying off the cut.
for x, y in [(20, 27), (21, 29), (19, 31), (30, 29), (31, 27), (29, 31)]:
    rect(x, y, 1, 1, YELLOW)
rect(20, 30, 1, 1, OLIVE)
rect(30, 30, 1, 1, OLIVE)

print('<?xml version="1.0" encoding="UTF-8"?>')
print('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">')
print('  <title>Trelvane</title>')
for shape in shapes:
    print('  ' + shape)
print('</svg>')
