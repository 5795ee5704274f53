#!/usr/bin/env python3
"""Sets FAT entries of a FAT12/FAT16 image in every FAT copy: fat_edit.py IMAGE N=V [N=V ...].
Values are numbers (0x.. allowed); 'eof' is the last-in-file mark of the image's FAT width."""
import struct
import sys


def main():
    path = sys.argv[1]
    with open(path, 'r+b') as f:
        boot = f.read(512)
        bps, spc, reserved, fats, roots, total16, _, spf = struct.unpack_from('<HBHBHHBH', boot, 11)
        total = total16 or struct.unpack_from('<I', boot, 32)[0]
        root_sectors = (roots * 32 + bps - 1) // bps
        clusters = (total - reserved - fats * spf - root_sectors) // spc
        fat12 = clusters < 4085
        for arg in sys.argv[2:]:
            n, v = arg.split('=')
            n = int(n, 0)
            v = (0xFFF if fat12 else 0xFFFF) if v == 'eof' else int(v, 0)
            for copy in range(fats):
                base = (reserved + copy * spf) * bps
                if fat12:
                    at = base + n * 3 // 2
                    f.seek(at)
                    word = struct.unpack('<H', f.read(2))[0]
                    word = (word & 0x000F) | (v << 4) if n & 1 else (word & 0xF000) | v
                    f.seek(at)
                    f.write(struct.pack('<H', word))
                else:
                    f.seek(base + n * 2)
                    f.write(struct.pack('<H', v))


main()
