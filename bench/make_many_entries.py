#!/usr/bin/env python3
"""Makes volumes of many directory entries for the benchmarks (mkfs.fat lays out the volume;
the directories and chains are written here, as mtools would take hours). One file in twenty
has a cluster; the others are empty.

  make_many_entries.py [--fat 16|32] [--flat] [--shuffled] IMAGE

  default     500 directories in the root, each holding 2,000 files: 1,000,500 entries
  --flat      100,000 files in one directory below the root: 100,001 entries
  --fat 32    the same on FAT32 (the root a chain from cluster 2) instead of FAT16
  --shuffled  each directory's files stored in a fixed pseudo-random order rather than in
              name order, so that reading them must sort them
"""
import argparse
import os
import random
import struct
import subprocess

SPC = 8  # 4 KB clusters: 128 entries a cluster


def make(path, fat_bits, flat, shuffled):
    dirs, files = (1, 100_000) if flat else (500, 2000)
    if os.path.exists(path):
        os.remove(path)
    # FAT32 needs at least 65,525 clusters.
    kib = 300 * 1024 if fat_bits == 32 else 250 * 1024
    # --invariant: the same serial number and times each time, so the same bytes.
    subprocess.run(['mkfs.fat', '--invariant', '-C', '-F', str(fat_bits), '-s', str(SPC), '-n', 'MANY',
                    path, str(kib)], check=True, capture_output=True)
    with open(path, 'r+b') as f:
        boot = f.read(512)
        bps, _, reserved, nfats, root_entries, _ = struct.unpack_from('<HBHBHH', boot, 11)
        spf = struct.unpack_from('<H', boot, 22)[0]
        if fat_bits == 32:
            spf, _, _, root_cluster, fsinfo = struct.unpack_from('<IHHIH', boot, 36)
        fat_start = reserved * bps
        root = fat_start + nfats * spf * bps
        data = root + root_entries * 32
        cluster_bytes = SPC * bps
        fat = bytearray(spf * bps)
        width, end_mark = (4, 0x0FFFFFFF) if fat_bits == 32 else (2, 0xFFFF)
        fmt = '<I' if width == 4 else '<H'
        struct.pack_into(fmt, fat, 0, end_mark & ~7)
        struct.pack_into(fmt, fat, width, end_mark)
        next_cluster = 2

        def chain(n):
            nonlocal next_cluster
            first = next_cluster
            for c in range(first, first + n):
                struct.pack_into(fmt, fat, width * c, c + 1 if c < first + n - 1 else end_mark)
            next_cluster += n
            return first

        def entry(name, ext, attr, cluster, size):
            return name.ljust(8).encode() + ext.ljust(3).encode() + bytes([attr]) + bytes(8) + \
                struct.pack('<HHHHI', cluster >> 16, 0x6000, 0x1CC1, cluster & 0xFFFF, size)

        def write_clusters(first, body):
            f.seek(data + (first - 2) * cluster_bytes)
            f.write(body)

        def clusters_for(nbytes):
            return max(1, (nbytes + cluster_bytes - 1) // cluster_bytes)

        root_first = None
        if fat_bits == 32:
            # The root's chain starts at the cluster mkfs.fat gave it.
            root_first = chain(clusters_for(dirs * 32 + 32))
            assert root_first == root_cluster
        order = random.Random(1234)
        dir_clusters = clusters_for((files + 2) * 32)
        root_bytes = bytearray()
        for d in range(dirs):
            first = chain(dir_clusters)
            root_bytes += entry('D%03d' % d, '', 0x10, first, 0)
            names = list(range(files))
            if shuffled:
                order.shuffle(names)
            body = bytearray(entry('.', '', 0x10, first, 0) + entry('..', '', 0x10, 0, 0))
            for i in names:
                # One file in twenty has a cluster (FAT16 holds no more).
                cluster = chain(1) if i % 20 == 0 else 0
                body += entry('F%07d' % i, 'DAT', 0x20, cluster, cluster_bytes if cluster else 0)
            body += bytes(dir_clusters * cluster_bytes - len(body))
            write_clusters(first, body)
        if fat_bits == 32:
            root_bytes += bytes(clusters_for(len(root_bytes) + 32) * cluster_bytes - len(root_bytes))
            write_clusters(root_first, root_bytes)
            # The free count mkfs.fat wrote is stale now: unknown.
            f.seek(fsinfo * bps + 488)
            f.write(struct.pack('<II', 0xFFFFFFFF, 0xFFFFFFFF))
        else:
            f.seek(root)
            f.write(root_bytes)
        for copy in range(nfats):
            f.seek(fat_start + copy * spf * bps)
            f.write(fat)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--fat', type=int, choices=(16, 32), default=16)
    parser.add_argument('--flat', action='store_true')
    parser.add_argument('--shuffled', action='store_true')
    parser.add_argument('image')
    args = parser.parse_args()
    make(args.image, args.fat, args.flat, args.shuffled)


if __name__ == '__main__':
    main()
