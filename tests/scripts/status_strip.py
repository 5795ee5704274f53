#!/usr/bin/env python3
"""Draws what the window's status line must show, for the window tests to compare with it: TEXT
in the 8 x 16 glyphs of a PSF1 console font (the font the program is built with), black on light
grey, in a strip WIDTH pixels wide and 16 high, written as raw RGB bytes.

  status_strip.py FONT.psf WIDTH TEXT OUT.rgb
"""
import sys


def glyphs_by_character(font):
    if font[:2] != b"\x36\x04":
        sys.exit("not a PSF1 font")
    mode, height = font[2], font[3]
    count = 512 if mode & 1 else 256
    bitmaps = [font[4 + i * height:4 + (i + 1) * height] for i in range(count)]
    table = {}
    if mode & 2:
        at = 4 + count * height
        for index in range(count):
            while at + 1 < len(font):
                value = font[at] | font[at + 1] << 8
                at += 2
                if value == 0xFFFF:
                    break
                if value != 0xFFFE:
                    table.setdefault(value, bitmaps[index])
    else:
        table = {i: bitmaps[i] for i in range(count)}
    return table, height


def main():
    font_path, width, text, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    table, height = glyphs_by_character(open(font_path, "rb").read())
    ink, paper = b"\x00\x00\x00", b"\xaa\xaa\xaa"
    rows = [[paper] * width for _ in range(16)]
    for i, c in enumerate(text[:width // 8]):
        glyph = table[ord(c)]
        for y in range(min(16, height)):
            for x in range(8):
                if glyph[y] >> (7 - x) & 1:
                    rows[y][i * 8 + x] = ink
    with open(out, "wb") as f:
        for row in rows:
            f.write(b"".join(row))


main()
