#!/usr/bin/env python3
"""Reads and damages FAT12, FAT16 and FAT32 images made by mkfs.fat and mtools, for the report
tests: lost chains, lost loops, cross-links, bad clusters, looping files, raw names.

An independent decoding of the volume: it shares no code with the program.

  fat_damage.py IMAGE lost-chain LENGTH        a chain of free clusters that no entry reaches
  fat_damage.py IMAGE lost-loop LENGTH         free clusters pointing round in a ring
  fat_damage.py IMAGE cross-link A B [C...]    B, C, ... run into A's chain (B at its middle, C
                                               one further, ...)
  fat_damage.py IMAGE bad COUNT                COUNT free clusters marked bad
  fat_damage.py IMAGE loop PATH                PATH's last cluster points back at its first
  fat_damage.py IMAGE rename PATH HEX          PATH's 11 name bytes replaced (22 hex digits)
  fat_damage.py IMAGE share PATH TARGET...     each TARGET starts at PATH's first cluster
Each prints what it changed as one JSON line. Every FAT copy is written.
"""
import json
import struct
import sys


class FatImage:
    def __init__(self, path):
        self.path = path
        with open(path, 'rb') as f:
            self.b = bytearray(f.read())
        b = self.b
        self.bps, self.spc, self.reserved, self.nfats, self.root_entries, ts16 = \
            struct.unpack_from('<HBHBHH', b, 11)
        spf16 = struct.unpack_from('<H', b, 22)[0]
        ts32 = struct.unpack_from('<I', b, 32)[0]
        self.total_sectors = ts16 or ts32
        if spf16 == 0:
            self.spf = struct.unpack_from('<I', b, 36)[0]
            self.root_cluster = struct.unpack_from('<I', b, 44)[0]
        else:
            self.spf = spf16
            self.root_cluster = None
        self.root_sectors = (self.root_entries * 32 + self.bps - 1) // self.bps
        self.first_data_sector = self.reserved + self.nfats * self.spf + self.root_sectors
        self.clusters = (self.total_sectors - self.first_data_sector) // self.spc
        self.last_cluster = self.clusters + 1
        if spf16 == 0:
            self.fat_type = 'FAT32'
        elif self.clusters < 4085:
            self.fat_type = 'FAT12'
        else:
            self.fat_type = 'FAT16'
        self.bits = {'FAT12': 12, 'FAT16': 16, 'FAT32': 28}[self.fat_type]
        self.cluster_bytes = self.bps * self.spc

    # FAT entries, values normalised to the 28-bit FAT32 ranges.
    def raw(self, c, copy=0):
        base = (self.reserved + copy * self.spf) * self.bps
        if self.bits == 12:
            w = struct.unpack_from('<H', self.b, base + c * 3 // 2)[0]
            return (w >> 4) if c & 1 else (w & 0xFFF)
        if self.bits == 16:
            return struct.unpack_from('<H', self.b, base + c * 2)[0]
        return struct.unpack_from('<I', self.b, base + c * 4)[0] & 0x0FFFFFFF

    def get(self, c):
        v = self.raw(c)
        if self.bits == 12 and v >= 0xFF0:
            v |= 0x0FFFF000
        elif self.bits == 16 and v >= 0xFFF0:
            v |= 0x0FFF0000
        return v

    def set(self, c, v):
        mask = (1 << self.bits) - 1
        v &= mask
        for copy in range(self.nfats):
            base = (self.reserved + copy * self.spf) * self.bps
            if self.bits == 12:
                o = base + c * 3 // 2
                w = struct.unpack_from('<H', self.b, o)[0]
                w = (w & 0x000F) | (v << 4) if c & 1 else (w & 0xF000) | v
                struct.pack_into('<H', self.b, o, w)
            elif self.bits == 16:
                struct.pack_into('<H', self.b, base + c * 2, v)
            else:
                o = base + c * 4
                old = struct.unpack_from('<I', self.b, o)[0]
                struct.pack_into('<I', self.b, o, (old & 0xF0000000) | v)

    EOC = 0x0FFFFFFF
    BAD = 0x0FFFFFF7

    def state(self, c):
        """free, reserved, bad, last_in_file or used, as the program names them."""
        if c < 2:
            return 'reserved'
        v = self.get(c)
        if v == 0:
            return 'free'
        if 0x0FFFFFF0 <= v <= 0x0FFFFFF6:
            return 'reserved'
        if v == 0x0FFFFFF7:
            return 'bad'
        if v >= 0x0FFFFFF8:
            return 'last_in_file'
        return 'used'

    def chain(self, start):
        """The clusters from start up to the first that is not a next-cluster number, never
        past a cluster met before or outside the table."""
        out, seen, c = [], set(), start
        while 2 <= c <= self.last_cluster and c not in seen:
            out.append(c)
            seen.add(c)
            if self.state(c) != 'used':
                break
            c = self.get(c)
        return out

    def sector_of(self, c):
        return self.first_data_sector + (c - 2) * self.spc

    def save(self):
        with open(self.path, 'r+b') as f:
            f.write(self.b)

    # Directories.
    def dir_slots(self, start):
        """Offsets in the image of the 32-byte slots of a directory (start 0: the root)."""
        if start == 0 and self.root_cluster is None:
            first = (self.reserved + self.nfats * self.spf) * self.bps
            return [first + 32 * i for i in range(self.root_entries)]
        if start == 0:
            start = self.root_cluster
        slots = []
        for c in self.chain(start):
            first = self.sector_of(c) * self.bps
            slots.extend(first + 32 * i for i in range(self.cluster_bytes // 32))
        return slots

    def entries(self, start):
        """(offset, 8.3 name as stored bytes joined with '.', attr, first cluster, size) of the
        live entries of a directory, volume labels, dots and long-name slots left out."""
        out = []
        for o in self.dir_slots(start):
            e = self.b[o:o + 32]
            if e[0] == 0:
                break
            if e[0] == 0xE5 or e[11] & 0x08 or e[0] == 0x2E:
                continue
            out.append((o, short_name(e), e[11], first_cluster(e), struct.unpack_from('<I', e, 28)[0]))
        return out

    def find(self, path):
        """The slot offset of the entry named by an 8.3 path such as \\DIR\\A.TXT."""
        start, found = 0, None
        for part in [p for p in path.split('\\') if p]:
            found = None
            for o, name, attr, first, size in self.entries(start):
                if name.upper() == part.upper().encode('latin-1'):
                    found = (o, attr, first)
                    break
            if found is None:
                raise SystemExit('fat_damage.py: no entry ' + path)
            start = found[2]
        return found

    def set_first_cluster(self, o, c):
        struct.pack_into('<H', self.b, o + 26, c & 0xFFFF)
        if self.fat_type == 'FAT32':
            struct.pack_into('<H', self.b, o + 20, c >> 16)

    def free_clusters(self, count, from_middle=True):
        start = 2 + self.clusters // 2 if from_middle else 2
        order = list(range(start, self.last_cluster + 1)) + list(range(2, start))
        out = [c for c in order if self.get(c) == 0][:count]
        if len(out) < count:
            raise SystemExit('fat_damage.py: not enough free clusters')
        return out


def short_name(e):
    name = bytes(e[0:8]).rstrip(b' ')
    ext = bytes(e[8:11]).rstrip(b' ')
    if name[:1] == b'\x05':
        name = b'\xE5' + name[1:]
    return name + (b'.' + ext if ext else b'')


def first_cluster(e):
    return struct.unpack_from('<H', e, 26)[0] | (struct.unpack_from('<H', e, 20)[0] << 16)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    img, op, args = FatImage(argv[1]), argv[2], argv[3:]
    done = {}
    if op in ('lost-chain', 'lost-loop'):
        # Spaced out, so that each lost cluster is its own run.
        clusters = img.free_clusters(2 * int(args[0]))[::2]
        for a, b in zip(clusters, clusters[1:]):
            img.set(a, b)
        img.set(clusters[-1], clusters[0] if op == 'lost-loop' else img.EOC)
        done = {'clusters': clusters}
    elif op == 'cross-link':
        _, _, first = img.find(args[0])
        target = img.chain(first)
        if len(target) < len(args) + 1:
            raise SystemExit('fat_damage.py: ' + args[0] + ' is too short to share')
        into = {}
        for i, other in enumerate(args[1:]):
            _, _, start = img.find(other)
            last = img.chain(start)[-1]
            at = target[len(target) // 2 + i]
            img.set(last, at)
            into[other] = at
        done = {'target': target, 'into': into}
    elif op == 'bad':
        clusters = img.free_clusters(int(args[0]))
        for c in clusters:
            img.set(c, img.BAD)
        done = {'clusters': clusters}
    elif op == 'loop':
        _, _, first = img.find(args[0])
        chain = img.chain(first)
        img.set(chain[-1], chain[0])
        done = {'chain': chain}
    elif op == 'rename':
        o, _, _ = img.find(args[0])
        name = bytes.fromhex(args[1])
        assert len(name) == 11
        img.b[o:o + 11] = name
        done = {'name': args[1]}
    elif op == 'share':
        _, _, first = img.find(args[0])
        for other in args[1:]:
            o, _, _ = img.find(other)
            img.set_first_cluster(o, first)
        done = {'first_cluster': first, 'entries': args[1:]}
    else:
        print('fat_damage.py: unknown operation ' + op, file=sys.stderr)
        return 2
    img.save()
    print(json.dumps(done))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
