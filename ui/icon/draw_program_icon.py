#!/usr/bin/env python3
"""Draws Trelvane's program icon: a part program sheet beside an end mill,
32 x 32 pixels in the 16 colours of the classic palette, written as XPM.

    python3 draw_program_icon.py > program_icon.xpm
"""

PALETTE = {  # key: colour
    'k': '#000000', 'n': '#000080', 't': '#008080', 's': '#C0C0C0',
    'g': '#808080', 'r': '#FF0000', 'y': '#FFFF00', 'w': '#FFFFFF',
    'b': '#0000FF', 'c': '#00FFFF', 'o': '#808000', '.': 'None',
}

W = H = 32
img = [['.'] * W for _ in range(H)]


def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        img[y][x] = c


def rect(x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            put(x, y, c)


# The sheet of a part program, its top right corner folded down.
PX0, PY0, PX1, PY1, FOLD = 1, 1, 19, 30, 5
rect(PX0, PY0, PX1, PY1, 'w')
for x in range(PX0, PX1 + 1):
    put(x, PY0, 'k'); put(x, PY1, 'k')
for y in range(PY0, PY1 + 1):
    put(PX0, y, 'k'); put(PX1, y, 'k')
for i in range(FOLD + 1):            # cut the corner away
    for x in range(PX1 - FOLD + 1 + i, PX1 + 1):
        put(x, PY0 + i, '.')
for i in range(FOLD + 1):            # the diagonal edge and the folded flap
    put(PX1 - FOLD + i, PY0 + i, 'k')
    for x in range(PX1 - FOLD, PX1 - FOLD + i):
        put(x, PY0 + i, 's')
for y in range(PY0, PY0 + FOLD + 1):
    put(PX1 - FOLD, y, 'k')
for x in range(PX1 - FOLD, PX1 + 1):
    put(x, PY0 + FOLD, 'k')
rect(PX1 - FOLD + 1, PY0 + 1, PX1 - FOLD + 1, PY0 + 1, 's')

# Blocks of G-code: a red address letter, then the words in navy.
for y, length in [(5, 8), (8, 11), (11, 13), (14, 9), (17, 12), (20, 10), (23, 13), (26, 7)]:
    put(4, y, 'r'); put(5, y, 'r')
    rect(7, y, 6 + length - 3, y, 'n')

# The end mill: shank, flutes and tip, lit from the left.
TX0, TX1 = 22, 29
rect(TX0, 1, TX1, 12, 's')
rect(TX0 + 1, 1, TX0 + 2, 12, 'w')
rect(TX1 - 1, 1, TX1, 12, 'g')
for y in range(1, 13):
    put(TX0 - 1, y, 'k'); put(TX1 + 1, y, 'k')
for x in range(TX0 - 1, TX1 + 2):
    put(x, 0, 'k')
rect(TX0 - 1, 13, TX1 + 1, 13, 'k')           # collar
for y in range(14, 26):                        # helical flutes
    put(TX0 - 1, y, 'k'); put(TX1 + 1, y, 'k')
    for x in range(TX0, TX1 + 1):
        put(x, y, 't' if (x + y) % 4 < 2 else 'c')
for i, y in enumerate(range(26, 29)):          # the cutting end
    put(TX0 - 1 + i, y, 'k'); put(TX1 + 1 - i, y, 'k')
    rect(TX0 + i, y, TX1 - i, y, 't')
rect(TX0 + 2, 29, TX1 - 2, 29, 'k')

# Chips flying off the cut.
for x, y in [(20, 27), (21, 29), (19, 31), (30, 29), (31, 27), (29, 31)]:
    put(x, y, 'y')
put(20, 30, 'o'); put(30, 30, 'o')

used = sorted({c for row in img for c in row})
print('/* XPM */')
print('static const char* const program_icon_xpm[] = {')
print(f'"{W} {H} {len(used)} 1",')
for c in used:
    print(f'"{c} c {PALETTE[c]}",')
for i, row in enumerate(img):
    print('"' + ''.join(row) + '"' + (',' if i < H - 1 else ''))
print('};')
