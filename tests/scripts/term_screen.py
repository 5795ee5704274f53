#!/usr/bin/env python3
"""Compares what a tmux pane shows (capture-pane -p -e -N) with the headless snaps of the same
keys. Used by term_display_test.sh; each command prints nothing and exits 0 on a match, else
prints why and exits 1.

  text CAPTURE SNAP.txt SNAP.rgb   the text screen: the 25 lines and every cell's colours
  map CAPTURE SNAP.rgb W H BLOCK [BOXCOL BOXROW]
                                   the map: each block's colour, and the box on its block
  has CAPTURE TEXT                 the pane shows TEXT somewhere
  sgr CAPTURE KIND                 every colour is of KIND: rgb, 256 or 16
  depth CAPTURE SNAP.rgb W H BLOCK KIND
                                   the map's colours are the nearest ones of KIND (256 or 16)

SNAP.rgb is the snap's pixels as raw RGB bytes (ImageMagick: convert SNAP.png rgb:SNAP.rgb).
"""
import re
import sys

ANSI = [0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
        0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF]
LEVELS = [0, 95, 135, 175, 215, 255]


def xterm(index):
    if index < 16:
        return ANSI[index]
    if index >= 232:
        v = 8 + 10 * (index - 232)
        return v << 16 | v << 8 | v
    c = index - 16
    return LEVELS[c // 36] << 16 | LEVELS[c // 6 % 6] << 8 | LEVELS[c % 6]


def distance(a, b):
    return sum((((a >> s) & 255) - ((b >> s) & 255)) ** 2 for s in (16, 8, 0))


def nearest(rgb, kind):
    if kind == "256":
        return xterm(min(range(16, 256), key=lambda i: (distance(rgb, xterm(i)), i)))
    return ANSI[min(range(16), key=lambda i: (distance(rgb, ANSI[i]), i))]


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse(path):
    """The pane as rows of cells (character, foreground, background, kinds of colour seen)."""
    text = open(path, encoding="utf-8", errors="replace").read()
    rows = []
    kinds = set()
    fg, bg = None, None  # tmux carries the colours from one line to the next
    for line in text.split("\n"):
        cells = []
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                params = [int(p) if p else 0 for p in m.group(1).split(";")] if m.group(1) else [0]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        fg, bg = None, None
                    elif p in (38, 48) and i + 1 < len(params) and params[i + 1] == 2:
                        rgb = params[i + 2] << 16 | params[i + 3] << 8 | params[i + 4]
                        fg, bg = (rgb, bg) if p == 38 else (fg, rgb)
                        kinds.add("rgb")
                        i += 4
                    elif p in (38, 48) and i + 1 < len(params) and params[i + 1] == 5:
                        rgb = xterm(params[i + 2])
                        fg, bg = (rgb, bg) if p == 38 else (fg, rgb)
                        kinds.add("256" if params[i + 2] >= 16 else "16")
                        i += 2
                    elif 30 <= p <= 37:
                        fg = ANSI[p - 30]; kinds.add("16")
                    elif 90 <= p <= 97:
                        fg = ANSI[p - 90 + 8]; kinds.add("16")
                    elif 40 <= p <= 47:
                        bg = ANSI[p - 40]; kinds.add("16")
                    elif 100 <= p <= 107:
                        bg = ANSI[p - 100 + 8]; kinds.add("16")
                    elif p == 39:
                        fg = None
                    elif p == 49:
                        bg = None
                    i += 1
                pos = m.end()
                continue
            if line[pos] == "\x1b":  # another sequence: skip it
                m = re.match(r"\x1b\[[0-9;?]*[A-Za-z]", line[pos:])
                pos += m.end() if m else 1
                continue
            cells.append((line[pos], fg, bg))
            pos += 1
        rows.append(cells)
    return rows, kinds


def load_rgb(path, width, height):
    data = open(path, "rb").read()
    if len(data) != width * height * 3:
        sys.exit("%s: %d bytes, want %d x %d x 3" % (path, len(data), width, height))
    return lambda x, y: int.from_bytes(data[(y * width + x) * 3:(y * width + x) * 3 + 3], "big")


def fail(message):
    print(message)
    sys.exit(1)


def blank(c):
    return c in (" ", "\u00a0")


def compare_text(capture, snap_txt, snap_rgb):
    rows, _ = parse(capture)
    want = open(snap_txt, encoding="utf-8").read().split("\n")[:25]
    for r in range(25):
        got = "".join(c for c, _, _ in rows[r][:80]) if r < len(rows) else ""
        got = got.rstrip(" \u00a0")
        if got != want[r]:
            fail("row %d: %r, want %r" % (r + 1, got, want[r]))
    pixel = load_rgb(snap_rgb, 640, 400)
    for r in range(25):
        for col in range(80):
            char, fg, bg = rows[r][col] if col < len(rows[r]) else (" ", None, None)
            # A blank's two bottom rows may hold the snap's cursor, which the pane shows as its
            # own cursor.
            glyph_rows = 14 if blank(char) else 16
            seen = {pixel(col * 8 + x, r * 16 + y) for y in range(glyph_rows) for x in range(8)}
            shown = {bg} if blank(char) else {fg, bg}
            if not seen <= shown:
                fail("cell %d,%d %r: colours %s on the snap, %s in the pane" % (
                    col + 1, r + 1, char, sorted("%06X" % c for c in seen),
                    sorted("%06X" % c for c in shown if c is not None)))


def cell_of(pixel, cells, pixels):
    """The cell (of `cells` over `pixels`) that holds the pixel, as the driver divides them."""
    cell = pixel * cells // pixels
    while cell + 1 < cells and (cell + 1) * pixels // cells <= pixel:
        cell += 1
    while cell > 0 and cell * pixels // cells > pixel:
        cell -= 1
    return cell


def half_cell_colour(rows, column, half):
    char, fg, bg = rows[half // 2][column]
    if char == "\u2580":
        return fg if half % 2 == 0 else bg
    if blank(char):
        return bg
    return None  # a mark or a character: no block colour


def compare_map(capture, snap_rgb, width, height, block, box=None, kind=None):
    rows, _ = parse(capture)
    height_cells = len([r for r in rows if r])
    columns = max(len(r) for r in rows)
    pixel = load_rgb(snap_rgb, width, height)
    blocks_x = (width - 4) // block
    blocks_y = height // block
    checked = 0
    for by in range(blocks_y):
        for bx in range(blocks_x):
            cx, cy = bx * block + block // 2, by * block + block // 2
            column = cell_of(cx, columns, width)
            half = cell_of(cy, 2 * height_cells, height)
            want = pixel(cx, cy)
            if kind:
                want = nearest(want, kind)
            got = half_cell_colour(rows, column, half)
            if box is not None and (bx, by) == box:
                char = rows[half // 2][column][0]
                if char != "\u25a0":
                    fail("the box's block %d,%d shows %r, not the mark" % (bx, by, char))
                continue
            if got is None:
                fail("block %d,%d is hidden under %r" % (bx, by, rows[half // 2][column][0]))
            if got != want:
                fail("block %d,%d: %06X in the pane, %06X on the snap" % (bx, by, got, want))
            checked += 1
    marks = [(col, r) for r, row in enumerate(rows) for col, c in enumerate(row) if c[0] == "\u25a0"]
    if box is not None:
        bx, by = box
        for col, r in marks:
            x0, x1 = col * width // columns, (col + 1) * width // columns
            y0, y1 = r * height // height_cells, (r + 1) * height // height_cells
            if x1 <= bx * block or x0 >= (bx + 1) * block or y1 <= by * block or y0 >= (by + 1) * block:
                fail("a box mark at cell %d,%d is away from the box" % (col, r))
    elif marks and kind is None:
        pass
    if checked == 0:
        fail("no block checked")


def main():
    command = sys.argv[1]
    if command == "text":
        compare_text(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == "map":
        box = (int(sys.argv[7]), int(sys.argv[8])) if len(sys.argv) > 8 else None
        compare_map(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]),
                    int(sys.argv[6]), box)
    elif command == "depth":
        compare_map(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]),
                    int(sys.argv[6]), (0, 0), sys.argv[7])
    elif command == "has":
        rows, _ = parse(sys.argv[2])
        if not any(sys.argv[3] in "".join(c for c, _, _ in row) for row in rows):
            fail("the pane does not show %r" % sys.argv[3])
    elif command == "sgr":
        _, kinds = parse(sys.argv[2])
        if kinds != {sys.argv[3]}:
            fail("colours of kinds %s, want only %s" % (sorted(kinds), sys.argv[3]))
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main()
