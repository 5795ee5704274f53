#!/usr/bin/env python3
"""Reads and damages exFAT images (mkfs.exfat volumes, filled by a real driver), for the damage
report's tests: FAT entries, bitmap bits, entry sets, the volume flags.

An independent decoding of the volume: it shares no code with the program.
"""
import struct

FILE, STREAM, NAME = 0x85, 0xC0, 0xC1
BITMAP, UPCASE = 0x81, 0x82
BAD, END = 0xFFFFFFF7, 0xFFFFFFFF


def set_checksum(entries):
    s = 0
    for i, byte in enumerate(entries):
        if i in (2, 3):
            continue
        s = (((s & 1) << 15) + (s >> 1) + byte) & 0xFFFF
    return s


class Entry:
    """One file entry set: where its 32-byte entries lie in the image, and its stream's fields."""

    def __init__(self, img, path, offsets):
        self.path, self.offsets = path, offsets
        b = img.b
        self.attributes = struct.unpack_from('<H', b, offsets[0] + 4)[0]
        stream = offsets[1]
        self.no_fat_chain = b[stream + 1] & 2 != 0
        self.first_cluster = struct.unpack_from('<I', b, stream + 20)[0]
        self.length = struct.unpack_from('<Q', b, stream + 24)[0]

    @property
    def directory(self):
        return self.attributes & 0x10 != 0


class ExfatImage:
    def __init__(self, path):
        self.path = path
        with open(path, 'rb') as f:
            self.b = bytearray(f.read())
        b = self.b
        self.fat_offset, self.fat_length, self.heap_offset, self.cluster_count, \
            self.root_cluster = struct.unpack_from('<IIIII', b, 80)
        self.bps = 1 << b[108]
        self.cluster_bytes = self.bps << b[109]
        self.last_cluster = self.cluster_count + 1
        self.entries = {}  # by path, '\\' joined, the root's files included
        self._walk(self.root_cluster, False, None, '')
        bitmap = [e for e in self._root_specials if e[0] == BITMAP][0]
        self.bitmap_cluster = bitmap[1]

    # ---- clusters, FAT and bitmap ----
    def offset(self, c):
        return self.heap_offset * self.bps + (c - 2) * self.cluster_bytes

    def cluster_of(self, offset):
        return (offset - self.heap_offset * self.bps) // self.cluster_bytes + 2

    def fat(self, c):
        return struct.unpack_from('<I', self.b, self.fat_offset * self.bps + 4 * c)[0]

    def set_fat(self, c, v):
        struct.pack_into('<I', self.b, self.fat_offset * self.bps + 4 * c, v)

    def _bit_at(self, c):
        return self.offset(self.bitmap_cluster) + (c - 2) // 8, 1 << ((c - 2) % 8)

    def allocated(self, c):
        at, mask = self._bit_at(c)
        return self.b[at] & mask != 0

    def set_allocated(self, c, on):
        at, mask = self._bit_at(c)
        self.b[at] = (self.b[at] | mask) if on else (self.b[at] & ~mask)

    def clusters(self, e):
        """An entry's clusters: its extent without a FAT chain, else its chain."""
        return self.stream_clusters(e.first_cluster, e.length, e.no_fat_chain)

    def stream_clusters(self, first, length, no_fat_chain):
        count = -(-length // self.cluster_bytes)
        if no_fat_chain:
            return list(range(first, first + count))
        out, c = [], first
        while 2 <= c <= self.last_cluster and len(out) < count:
            out.append(c)
            c = self.fat(c)
        return out

    def free_run(self, count, skip=64):
        """The first of `count` consecutive free clusters, `skip` free ones into the heap."""
        run = 0
        for c in range(2, self.last_cluster + 1):
            if self.allocated(c) or self.fat(c) == BAD:
                run = 0
                continue
            if skip > 0:
                skip -= 1
                continue
            run += 1
            if run == count:
                return c - count + 1
        raise SystemExit('exfat_damage.py: no %d free clusters' % count)

    # ---- entry sets ----
    def _walk(self, first, no_fat_chain, length, path):
        if length is None:
            chain, c = [], first
            while 2 <= c <= self.last_cluster and len(chain) < 4096:
                chain.append(c)
                c = self.fat(c)
        else:
            chain = self.stream_clusters(first, length, no_fat_chain)
        slots = [self.offset(c) + i for c in chain for i in range(0, self.cluster_bytes, 32)]
        if path == '':
            self._root_specials = []
        k = 0
        while k < len(slots):
            t = self.b[slots[k]]
            if t == 0:
                break
            if t in (BITMAP, UPCASE) and path == '':
                self._root_specials.append((t, struct.unpack_from('<I', self.b, slots[k] + 20)[0]))
            if t != FILE:
                k += 1
                continue
            n = self.b[slots[k] + 1]
            offsets = slots[k:k + n + 1]
            name_length = self.b[offsets[1] + 3]
            units = b''.join(bytes(self.b[o + 2:o + 32]) for o in offsets[2:])
            name = units[:2 * name_length].decode('utf-16-le')
            e = Entry(self, path + '\\' + name, offsets)
            self.entries[e.path] = e
            if e.directory:
                self._walk(e.first_cluster, e.no_fat_chain, e.length, e.path)
            k += n + 1

    def set_bytes(self, e):
        return b''.join(bytes(self.b[o:o + 32]) for o in e.offsets)

    def reseal(self, e):
        """Writes the set's checksum again after an edit of its fields."""
        struct.pack_into('<H', self.b, e.offsets[0] + 2, set_checksum(self.set_bytes(e)))

    def set_stream(self, e, first_cluster=None, length=None, no_fat_chain=None):
        s = e.offsets[1]
        if first_cluster is not None:
            struct.pack_into('<I', self.b, s + 20, first_cluster)
            e.first_cluster = first_cluster
        if length is not None:
            struct.pack_into('<Q', self.b, s + 8, length)
            struct.pack_into('<Q', self.b, s + 24, length)
            e.length = length
        if no_fat_chain is not None:
            self.b[s + 1] = (self.b[s + 1] | 2) if no_fat_chain else (self.b[s + 1] & ~2)
            e.no_fat_chain = no_fat_chain
        self.reseal(e)

    def files(self, fat_chained=None, min_clusters=1):
        """The files (no directories), in path order, by how they are stored."""
        out = []
        for p in sorted(self.entries):
            e = self.entries[p]
            if e.directory or e.length == 0:
                continue
            if fat_chained is not None and e.no_fat_chain == fat_chained:
                continue
            if len(self.clusters(e)) >= min_clusters:
                out.append(e)
        return out

    def delete(self, path):
        """Deletes the entry as a driver does, and first, for a directory, everything in it:
        the in-use bits of its set cleared, its clusters given back to the bitmap; the FAT and
        the directory's own bytes are left as they are."""
        e = self.entries[path]
        if e.directory:
            for inner in sorted((p for p in self.entries if p.startswith(path + '\\')),
                                key=lambda p: -p.count('\\')):
                self.delete(inner)
        for o in e.offsets:
            self.b[o] &= 0x7F
        for c in self.clusters(e):
            self.set_allocated(c, False)
        del self.entries[path]

    def save(self):
        with open(self.path, 'wb') as f:
            f.write(self.b)
