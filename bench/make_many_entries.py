#!/usr/bin/env python3
"""Makes a FAT16 volume of a million directory entries for the report benchmarks: 500
directories in the root, each holding 2,000 files, one in twenty of them on a cluster (mkfs.fat lays out the
volume; the directories and chains are written here, as mtools would take hours).

  make_many_entries.py IMAGE
"""
import os
import struct
import subprocess
import sys

DIRS, FILES = 500, 2000


def main(path):
    spc = 8  # 4 KB clusters: 128 entries a cluster
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(['mkfs.fat', '-C', '-F', '16', '-s', str(spc), '-n', 'MANY', path, str(250 * 1024)],
                   check=True, capture_output=True)
    with open(path, 'r+b') as f:
        boot = f.read(512)
        bps, _, reserved, nfats, root_entries, _ = struct.unpack_from('<HBHBHH', boot, 11)
        spf = struct.unpack_from('<H', boot, 22)[0]
        root = (reserved + nfats * spf) * bps
        data = root + root_entries * 32
        cluster_bytes = spc * bps
        fat = bytearray(spf * bps)
        struct.pack_into('<HH', fat, 0, 0xFFF8, 0xFFFF)
        next_cluster = 2

        def chain(n):
            nonlocal next_cluster
            first = next_cluster
            for c in range(first, first + n):
                struct.pack_into('<H', fat, 2 * c, c + 1 if c < first + n - 1 else 0xFFFF)
            next_cluster += n
            return first

        def entry(name, ext, attr, cluster, size):
            return name.ljust(8).encode() + ext.ljust(3).encode() + bytes([attr]) + bytes(10) + \
                struct.pack('<HHHI', 0x6000, 0x1CC1, cluster, size)

        per_dir = (FILES + 2) * 32
        dir_clusters = (per_dir + cluster_bytes - 1) // cluster_bytes
        root_bytes = bytearray()
        for d in range(DIRS):
            first = chain(dir_clusters)
            root_bytes += entry('D%03d' % d, '', 0x10, first, 0)
            body = bytearray(entry('.', '', 0x10, first, 0) + entry('..', '', 0x10, 0, 0))
            for i in range(FILES):
                # One file in twenty has a cluster; the others are empty (FAT16 holds no more).
                if i % 20 == 0:
                    body += entry('F%07d' % i, 'DAT', 0x20, chain(1), cluster_bytes)
                else:
                    body += entry('F%07d' % i, 'DAT', 0x20, 0, 0)
            body += bytes(dir_clusters * cluster_bytes - len(body))
            f.seek(data + (first - 2) * cluster_bytes)
            f.write(body)
        f.seek(root)
        f.write(root_bytes)
        for copy in range(nfats):
            f.seek((reserved + copy * spf) * bps)
            f.write(fat)


if __name__ == '__main__':
    main(sys.argv[1])
