#!/usr/bin/env python3
"""--report damage's `container` items against the containers' own tools, on containers of a
mkfs.fat/mtools volume damaged on purpose where a directory's cluster lies.

  container_damage_oracle.py ZIRORE WORKDIR

Sound containers (E01, qcow2, VMDK, VHD) name nothing. Then: an E01 chunk that fails its
checksum (ewfverify names its sectors), a qcow2 and a compressed qcow2 cut short and a VMDK cut
short (qemu-img map places the bytes past the file's end), a VHD whose block table points past
the file (qemu-img refuses it; the block is the one broken). Each is read as far as it can be:
the directory there is named unreadable, its bytes a `container` item lying within what the
tool names, and nothing else but the clusters that directory held.
Exit 0 when every check passed, 1 when one failed, 77 when a tool is missing.
"""
import json
import os
import re
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle_checks import Checks  # noqa: E402

ZIRORE, WORK = sys.argv[1], sys.argv[2]
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C')
CHECKS = Checks('container_damage_oracle.py', ENV)
check, run = CHECKS.check, CHECKS.run

for tool in ('mkfs.fat', 'mcopy', 'mmd', 'qemu-img', 'ewfacquire', 'ewfverify'):
    if shutil.which(tool) is None:
        print('container_damage_oracle.py: %s is missing' % tool)
        sys.exit(77)


def at(name):
    return os.path.join(WORK, name)


def report(image):
    r = run([ZIRORE, image, '--report', 'damage', '--json'], check_rc=False)
    check(r.returncode == 0, '%s: exit %d: %s' % (image, r.returncode, r.stderr.decode()))
    return json.loads(r.stdout)['damage'] if r.returncode == 0 else []


def volume():
    """Big files first, so that the directory SUB and its files lie late in the disk."""
    image = at('vol.img')
    run(['mkfs.fat', '-C', '-F', '16', '-n', 'CONTAINED', image, '16384'])
    for i in range(8):
        with open(at('f'), 'wb') as f:
            f.write(os.urandom(1500000))
        run(['mcopy', '-i', image, at('f'), '::F%d.BIN' % i])
    run(['mmd', '-i', image, '::SUB'])
    for i in range(3):
        with open(at('f'), 'wb') as f:
            f.write(os.urandom(3000))
        run(['mcopy', '-i', image, at('f'), '::SUB/S%d.BIN' % i])
    return image


def containers(raw):
    made = {}
    for name, args in (('qcow2', ['-O', 'qcow2']), ('c.qcow2', ['-O', 'qcow2', '-c']),
                       ('vmdk', ['-O', 'vmdk']), ('vhd', ['-O', 'vpc'])):
        made[name] = at('v.' + name)
        run(['qemu-img', 'convert', '-f', 'raw'] + args + [raw, made[name]])
    run(['ewfacquire', '-u', '-q', '-t', at('v'), '-f', 'encase6', '-c', 'none', raw])
    made['E01'] = at('v.E01')
    return made


def sub_bytes(raw):
    """Where SUB's first cluster lies in the disk, found by its first entry's name."""
    with open(raw, 'rb') as f:
        b = f.read()
    i = b.find(b'S0      BIN')
    return i - i % 512


def damaged_copy(src, name):
    dst = at(name)
    shutil.copy(src, dst)
    return dst


def items(damage, image, sub):
    """The container items; the rest must be SUB unreadable and the clusters it held."""
    container = [d for d in damage if d['kind'] == 'container']
    rest = {(d['kind'], d['path']) for d in damage if d['kind'] != 'container'}
    check(rest <= {('directory', '\\SUB'), ('lost_chain', None)} and
          ('directory', '\\SUB') in rest, '%s: SUB unreadable, nothing else: %s' % (image, damage))
    check(len(container) >= 1 and any(d['detail'].find(' %d-' % sub) > 0 for d in container),
          '%s: SUB\'s bytes named: %s' % (image, container))
    out = []
    for d in container:
        m = re.search(r'cannot give bytes (\d+)-(\d+) of its disk', d['detail'])
        if check(m is not None, '%s: detail %r' % (image, d['detail'])):
            out.append((int(m.group(1)), int(m.group(2)) + 1))
    return out


def host_runs(image, fmt):
    """qemu-img map's runs: guest start, length, host offset (None where nothing is stored)."""
    r = run(['qemu-img', 'map', '-f', fmt, '--output=json', image])
    return [(m['start'], m['length'], m.get('offset')) for m in json.loads(r.stdout)]


def past_the_end(image, fmt, first, end):
    size = os.path.getsize(image)
    for start, length, offset in host_runs(image, fmt):
        if offset is None or first >= start + length or end <= start:
            continue
        if offset + (max(first, start) - start) < size:
            return False
    return True


def cut_short(made, kind, fmt, sub):
    image = damaged_copy(made[kind], 'cut.' + kind)
    # Past SUB's bytes in the file: mapped in guest order, they lie at its end.
    host = [o + (sub - s) for s, n, o in host_runs(image, fmt) if o is not None and s <= sub < s + n]
    os.truncate(image, host[0] - host[0] % 65536)
    for first, end in items(report(image), image, sub):
        check(past_the_end(image, fmt, first, end),
              '%s: bytes %d-%d stored within the file' % (image, first, end))


def compressed(made, sub):
    """The compressed cluster that holds SUB's bytes overwritten with bytes that do not
    inflate, found through the L1 and L2 tables."""
    image = damaged_copy(made['c.qcow2'], 'bad.c.qcow2')
    with open(image, 'r+b') as f:
        b = bytearray(f.read())
        bits = struct.unpack_from('>I', b, 20)[0]
        l1 = struct.unpack_from('>Q', b, 40)[0]
        l2_bits = bits - 3
        l1_entry = struct.unpack_from('>Q', b, l1 + 8 * (sub >> (bits + l2_bits)))[0]
        l2 = l1_entry & 0x00FFFFFFFFFFFE00
        entry = struct.unpack_from('>Q', b, l2 + 8 * ((sub >> bits) & ((1 << l2_bits) - 1)))[0]
        if not check(entry & (1 << 62) != 0, '%s: SUB\'s cluster is stored compressed' % image):
            return
        host = entry & ((1 << (62 - (bits - 8))) - 1)
        b[host:host + 64] = b'\xff' * 64
        f.seek(0)
        f.write(b)
    r = run(['qemu-img', 'convert', '-f', 'qcow2', '-O', 'raw', image, at('out.raw')],
            check_rc=False)
    check(r.returncode != 0, '%s: qemu-img reads it whole' % image)
    lo = sub - sub % (1 << bits)
    for first, end in items(report(image), image, sub):
        check(lo <= first and end <= lo + (1 << bits), '%s: bytes %d-%d, the cluster %d-%d' %
              (image, first, end, lo, lo + (1 << bits)))


def checksum(made, sub):
    image = damaged_copy(made['E01'], 'sum.E01')
    with open(image, 'r+b') as f:
        b = f.read()
        i = b.find(b'S0      BIN')
        f.seek(i + 40)
        f.write(bytes([b[i + 40] ^ 0xFF]))
    r = run(['ewfverify', '-q', image], check_rc=False)
    out = r.stdout.decode()
    m = re.search(r'at sector\(s\): (\d+) - (\d+)', out)
    if not check(m is not None, '%s: ewfverify names the sectors: %s' % (image, out)):
        return
    lo, hi = int(m.group(1)) * 512, (int(m.group(2)) + 1) * 512
    for first, end in items(report(image), image, sub):
        check(lo <= first and end <= hi, '%s: bytes %d-%d, ewfverify %d-%d' %
              (image, first, end, lo, hi))


def block_table(made, sub):
    image = damaged_copy(made['vhd'], 'bat.vhd')
    with open(image, 'r+b') as f:
        b = bytearray(f.read())
        table = struct.unpack_from('>Q', b, 512 + 16)[0]
        block = struct.unpack_from('>I', b, 512 + 32)[0]
        struct.pack_into('>I', b, table + 4 * (sub // block), 0x7FFFFFF0)
        f.seek(0)
        f.write(b)
    r = run(['qemu-img', 'info', '-f', 'vpc', image], check_rc=False)
    check(r.returncode != 0, '%s: qemu-img opens it' % image)
    lo = sub - sub % block
    for first, end in items(report(image), image, sub):
        check(lo <= first and end <= lo + block, '%s: bytes %d-%d, the block %d-%d' %
              (image, first, end, lo, lo + block))


def main():
    raw = volume()
    sub = sub_bytes(raw)
    made = containers(raw)
    for kind, image in made.items():
        check(report(image) == [], '%s sound: names nothing' % image)
    cut_short(made, 'qcow2', 'qcow2', sub)
    compressed(made, sub)
    cut_short(made, 'vmdk', 'vmdk', sub)
    checksum(made, sub)
    block_table(made, sub)
    return CHECKS.end()


if __name__ == '__main__':
    sys.exit(main())
