#!/usr/bin/env python3
"""--report damage and --report fat-copies against fsck.fat -n -v and an independent decoding
of the volume (fat_damage.py), on mkfs.fat/mtools volumes of FAT12, FAT16 and FAT32.

  damage_oracle.py ZIRORE WORKDIR

Sound volumes (files, fragmented files, long names) name nothing, and fsck.fat finds nothing
either. Then one damage at a time, made on purpose: each case says which items the report
must hold (kind, path, cluster) and nothing else, and, where fsck.fat names that damage, the
entry and cluster fsck.fat names are checked to be the same. FAT copies that differ in one
entry, a run and everywhere are checked against the copies read here byte by byte.
Exit 0 when every check passed, 1 when one failed, 77 when a tool is missing.
"""
import json
import os
import re
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fat_damage import FatImage  # noqa: E402
from oracle_checks import Checks  # noqa: E402

ZIRORE, WORK = sys.argv[1], sys.argv[2]
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8')

for tool in ('mkfs.fat', 'fsck.fat', 'mcopy', 'mmd', 'mdel'):
    if shutil.which(tool) is None:
        print('damage_oracle.py: %s is missing' % tool)
        sys.exit(77)

CHECKS = Checks('damage_oracle.py', ENV)
check, run = CHECKS.check, CHECKS.run


def report(img, kinds='damage,summary,fat-copies'):
    r = run([ZIRORE, '--drive', 'A=' + img, '--report', kinds, '--json'], check_rc=False)
    if r.returncode != 0:
        raise SystemExit('damage_oracle.py: zirore on %s: exit %d: %s' %
                         (img, r.returncode, r.stderr.decode(errors='replace')))
    return json.loads(r.stdout)


def text_report(img):
    return run([ZIRORE, '--drive', 'A=' + img, '--report', 'damage']).stdout.decode()


def fsck(img):
    """fsck.fat -n -v's findings: the text after the boot sector's listing."""
    r = run(['fsck.fat', '-n', '-v', img], check_rc=False)
    out = r.stdout.decode(errors='replace')
    return r.returncode, out.split('sectors total\n', 1)[-1] + r.stderr.decode(errors='replace')


# ---- volumes ---------------------------------------------------------------------------------

def put(img, name, size):
    src = os.path.join(WORK, 'payload')
    with open(src, 'wb') as f:
        f.write(os.urandom(size))
    run(['mcopy', '-i', img, src, '::' + name])


def sound_volume(fat):
    path = os.path.join(WORK, 'sound%d.img' % fat)
    args = ['mkfs.fat', '-C', '-F', str(fat), '-n', 'SOUND%d' % fat]
    if fat == 32:
        args += ['-s', '1']
    run(args + [path, {12: '1440', 16: '20480', 32: '40960'}[fat]])
    cb = FatImage(path).cluster_bytes
    run(['mmd', '-i', path, '::DIR', '::DIR/SUB', '::FRAG'])
    for name, clusters in (('A.TXT', 12), ('B.TXT', 6), ('C.TXT', 5), ('D.TXT', 4),
                           ('F.TXT', 3), ('G.TXT', 4), ('H.TXT', 4)):
        put(path, name, clusters * cb - 100)
    put(path, 'EMPTY.TXT', 0)
    put(path, 'DIR/A long name \u00e9.txt', cb + 1)
    put(path, 'DIR/SUB/deep.bin', 100)
    for i in range(1, 7):
        put(path, 'FRAG/F%d.DAT' % i, cb)
    run(['mdel', '-i', path, '::FRAG/F2.DAT', '::FRAG/F4.DAT'])
    put(path, 'FRAG/PIECES.DAT', 5 * cb)  # into the two holes and past F6
    return path


# ---- damage made on purpose --------------------------------------------------------------------
# Each returns the items the damage report must hold, as (kind, path, cluster) triples, and the
# checks of fsck.fat's findings.

def chain_of(img, path):
    return img.chain(img.find(path)[2])


def free_far(img, count=1):
    return img.free_clusters(count + 40)[40:]


def fsinfo_at(img):
    return struct.unpack_from('<H', img.b, 48)[0] * img.bps


def claim(img, clusters):
    """Marks free clusters taken as a system would, FSInfo's free count with them, so that a
    case damages only what it means to."""
    if img.fat_type == 'FAT32':
        at = fsinfo_at(img) + 488
        struct.pack_into('<I', img.b, at, struct.unpack_from('<I', img.b, at)[0] - len(clusters))


def set_size(img, path, size):
    struct.pack_into('<I', img.b, img.find(path)[0] + 28, size)


def reserved_value(img):
    return {'FAT12': 0xFF1, 'FAT16': 0xFFF1, 'FAT32': 0x0FFFFFF1}[img.fat_type]


def fsck_index(c):
    # fsck.fat numbers the clusters of its "out of range" lines from the first data cluster.
    return c - 2


def loop(img):
    ch = chain_of(img, '\\A.TXT')
    img.set(ch[-1], ch[2])
    return [('loop', '\\A.TXT', ch[2])], [
        (r'/A\.TXT\n  Circular cluster chain\. Truncating to (\d+) clusters', [len(ch)])]


def leaves_low(img):
    ch = chain_of(img, '\\B.TXT')
    img.set(ch[-1], 1)
    return [('leaves_volume', '\\B.TXT', ch[-1])], [
        (r'Cluster (\d+) out of range \(1\)', [fsck_index(ch[-1])])]


def leaves_high(img):
    ch = chain_of(img, '\\B.TXT')
    img.set(ch[-1], img.last_cluster + 100)
    return [('leaves_volume', '\\B.TXT', ch[-1])], [
        (r'Cluster (\d+) out of range \((\d+) > ', [fsck_index(ch[-1]), img.last_cluster + 100])]


def leaves_midway(img):
    # The rest of the chain is then in use and no entry's: fsck.fat reclaims it as well.
    ch = chain_of(img, '\\C.TXT')
    img.set(ch[1], 0)  # a pointer of 0 in the middle of a chain...
    img.set(ch[1], img.last_cluster + 1)  # ...and one just past the last cluster
    return [('leaves_volume', '\\C.TXT', ch[1]), ('lost_chain', None, ch[2])], [
        (r'Cluster (\d+) out of range', [fsck_index(ch[1])]),
        (r'Reclaimed (\d+) unused clusters', [len(ch) - 2])]


def runs_into_free(img):
    ch = chain_of(img, '\\D.TXT')
    f = free_far(img)[0]
    img.set(ch[-1], f)
    return [('runs_into', '\\D.TXT', f)], [
        (r'/D\.TXT\n  Contains a free cluster \((\d+)\)', [f])]


def runs_into_bad(img):
    # fsck.fat 4.2 stops on a chain that runs into a bad cluster; the decoding here tells.
    ch = chain_of(img, '\\D.TXT')
    f = free_far(img)[0]
    img.set(f, img.BAD)
    claim(img, [f])
    img.set(ch[-1], f)
    return [('runs_into', '\\D.TXT', f)], []


def runs_into_reserved(img):
    ch = chain_of(img, '\\D.TXT')
    f = free_far(img)[0]
    img.set(f, reserved_value(img))
    claim(img, [f])
    img.set(ch[-1], f)
    return [('runs_into', '\\D.TXT', f)], [
        (r'Cluster (\d+) out of range \((\d+) > ', [fsck_index(f), reserved_value(img)])]


def start_free(img):
    ch = chain_of(img, '\\F.TXT')
    f = free_far(img)[0]
    img.set_first_cluster(img.find('\\F.TXT')[0], f)
    return [('bad_start', '\\F.TXT', f), ('lost_chain', None, ch[0])], [
        (r'/F\.TXT\n  Contains a free cluster \((\d+)\)', [f]),
        (r'Reclaimed (\d+) unused clusters', [len(ch)])]


def start_past_end(img):
    ch = chain_of(img, '\\F.TXT')
    c = img.last_cluster + 50
    img.set_first_cluster(img.find('\\F.TXT')[0], c)
    return [('bad_start', '\\F.TXT', c), ('lost_chain', None, ch[0])], [
        (r'/F\.TXT\n  Start cluster beyond limit \((\d+) > ', [c]),
        (r'Reclaimed (\d+) unused clusters', [len(ch)])]


def start_zero(img):
    ch = chain_of(img, '\\F.TXT')
    img.set_first_cluster(img.find('\\F.TXT')[0], 0)
    return [('bad_start', '\\F.TXT', 0), ('lost_chain', None, ch[0])], [
        (r'/F\.TXT\n  File size is \d+ bytes, cluster chain length is (\d+) bytes', [0]),
        (r'Reclaimed (\d+) unused clusters', [len(ch)])]


def start_bad(img):
    ch = chain_of(img, '\\F.TXT')
    f = free_far(img)[0]
    img.set(f, img.BAD)
    claim(img, [f])
    img.set_first_cluster(img.find('\\F.TXT')[0], f)
    return [('bad_start', '\\F.TXT', f), ('lost_chain', None, ch[0])], []


def size_small(img):
    ch = chain_of(img, '\\G.TXT')
    set_size(img, '\\G.TXT', img.cluster_bytes + 1)
    return [('size_mismatch', '\\G.TXT', ch[0])], [
        (r'/G\.TXT\n  File size is (\d+) bytes, cluster chain length is > (\d+) bytes',
         [img.cluster_bytes + 1, 2 * img.cluster_bytes])]


def size_large(img):
    ch = chain_of(img, '\\H.TXT')
    set_size(img, '\\H.TXT', (len(ch) + 3) * img.cluster_bytes)
    return [('size_mismatch', '\\H.TXT', ch[0])], [
        (r'/H\.TXT\n  File size is (\d+) bytes, cluster chain length is (\d+) bytes',
         [(len(ch) + 3) * img.cluster_bytes, len(ch) * img.cluster_bytes])]


def dir_slots(img, path):
    return img.dir_slots(img.find(path)[2])


def dotdot_wrong(img):
    s = dir_slots(img, '\\DIR\\SUB')
    struct.pack_into('<H', img.b, s[1] + 26, chain_of(img, '\\A.TXT')[0])
    return [('directory', '\\DIR\\SUB', img.find('\\DIR\\SUB')[2])], [
        (r"/DIR/SUB\n  Invalid '\.\.' entry in the second slot", [])]


def dot_wrong(img):
    s = dir_slots(img, '\\DIR')
    struct.pack_into('<H', img.b, s[0] + 26, chain_of(img, '\\A.TXT')[0])
    return [('directory', '\\DIR', img.find('\\DIR')[2])], [
        (r"/DIR\n  Invalid '\.' entry in the first slot", [])]


def dot_missing(img):
    s = dir_slots(img, '\\DIR\\SUB')
    img.b[s[0]] = 0xE5
    return [('directory', '\\DIR\\SUB', img.find('\\DIR\\SUB')[2])], [
        (r"/DIR/SUB\n  Expected a valid '\.' entry in the first slot", [])]


def holds_itself(img):
    # \DIR\SELF starts at \DIR's cluster: the tree's reading finds it empty; both hold \DIR's
    # clusters, a cross-link as well.
    o, _, first = img.find('\\DIR')
    free_slot = [s for s in img.dir_slots(first) if img.b[s] == 0][0]
    img.b[free_slot:free_slot + 32] = img.b[o:o + 32]
    img.b[free_slot:free_slot + 11] = b'SELF       '
    return [('directory', '\\DIR\\SELF', first), ('cross_link', '\\DIR', first)], [
        (r'/DIR/SELF\n Start does point to containing directory', [])]


def cross_link(img):
    a = chain_of(img, '\\A.TXT')
    b = chain_of(img, '\\B.TXT')
    img.set(b[-1], a[len(a) // 2])
    # B's size covers its chain, shared part and all: fsck.fat then sees the sharing itself.
    set_size(img, '\\B.TXT', (len(b) + len(a) - len(a) // 2) * img.cluster_bytes)
    return [('cross_link', '\\A.TXT', a[len(a) // 2])], [
        (r'/A\.TXT  and\n/B\.TXT\n  share clusters', [])]


def ends_shared(img):
    # B runs into A's chain, which leaves the volume: the end is A's, named once, for A.
    a = chain_of(img, '\\A.TXT')
    b = chain_of(img, '\\B.TXT')
    img.set(a[-1], 1)
    img.set(b[-1], a[len(a) // 2])
    set_size(img, '\\B.TXT', (len(b) + len(a) - len(a) // 2) * img.cluster_bytes)
    return [('leaves_volume', '\\A.TXT', a[-1]), ('cross_link', '\\A.TXT', a[len(a) // 2])], [
        (r'Cluster (\d+) out of range \(1\)', [fsck_index(a[-1])]),
        (r'/A\.TXT  and\n/B\.TXT\n  share clusters', [])]


def lost_chain(img):
    clusters = free_far(img, 6)[::2]
    for x, y in zip(clusters, clusters[1:]):
        img.set(x, y)
    img.set(clusters[-1], img.EOC)
    claim(img, clusters)
    return [('lost_chain', None, clusters[0])], [
        (r'Reclaimed (\d+) unused clusters', [len(clusters)])]


def fsinfo_free(img):
    at = fsinfo_at(img) + 488
    free = struct.unpack_from('<I', img.b, at)[0]
    struct.pack_into('<I', img.b, at, free + 5)
    return [('fsinfo', None, None)], [
        (r'Free cluster summary wrong \((\d+) vs\. really (\d+)\)', [free + 5, free])]


def fsinfo_hint(img):
    # fsck.fat does not look at the hint.
    struct.pack_into('<I', img.b, fsinfo_at(img) + 492, img.last_cluster + 1)
    return [('fsinfo', None, None)], []


def truncated(img):
    # The last 100 sectors, where nothing lies, are cut off.
    del img.b[(img.total_sectors - 100) * img.bps:]
    return [('truncated', None, None)], [(r'Failed to read sector (\d+)', [img.total_sectors - 1])]


def truncated_in_a_directory(img):
    # Cut at \\DIR\\SUB's cluster: it and every directory after it cannot be read, and the
    # chains of the files they hold, which no entry of the tree then holds, are lost chains, as
    # the lost report finds them.
    cut = img.sector_of(img.find('\\DIR\\SUB')[2])
    unreadable = [p for p in ('\\DIR', '\\DIR\\SUB', '\\FRAG')
                  if img.sector_of(img.find(p)[2]) >= cut]
    orphans = [first for p in unreadable for _, _, attr, first, _ in img.entries(img.find(p)[2])
               if not attr & 0x10 and first != 0]
    del img.b[cut * img.bps:]
    return [('truncated', None, None)] + [('directory', p, None) for p in unreadable] + [
        ('lost_chain', None, first) for first in orphans], [
        (r'Failed to read sector (\d+)', [img.total_sectors - 1])]


CASES = [loop, leaves_low, leaves_high, leaves_midway, runs_into_free, runs_into_bad,
         runs_into_reserved, start_free, start_past_end, start_zero, start_bad, size_small,
         size_large, dotdot_wrong, dot_wrong, dot_missing, holds_itself, cross_link, ends_shared, lost_chain]
FAT32_CASES = [fsinfo_free, fsinfo_hint]
CASES += [truncated, truncated_in_a_directory]


# ---- FAT copies ------------------------------------------------------------------------------

def fat_bytes(img, copy):
    base = (img.reserved + copy * img.spf) * img.bps
    return img.b, base


def raw_entry(img, copy, c):
    b, base = fat_bytes(img, copy)
    if img.bits == 12:
        w = struct.unpack_from('<H', b, base + c * 3 // 2)[0]
        return (w >> 4) if c & 1 else (w & 0xFFF)
    if img.bits == 16:
        return struct.unpack_from('<H', b, base + c * 2)[0]
    return struct.unpack_from('<I', b, base + c * 4)[0]


def set_raw_entry(img, copy, c, v):
    b, base = fat_bytes(img, copy)
    if img.bits == 12:
        o = base + c * 3 // 2
        w = struct.unpack_from('<H', b, o)[0]
        w = (w & 0x000F) | (v << 4) if c & 1 else (w & 0xF000) | v
        struct.pack_into('<H', b, o, w)
    elif img.bits == 16:
        struct.pack_into('<H', b, base + c * 2, v)
    else:
        struct.pack_into('<I', b, base + c * 4, v)


def copy_runs(img):
    """The runs where the two copies differ, as (first, clusters, [values])."""
    runs = []
    for c in range(img.last_cluster + 1):
        v = [raw_entry(img, n, c) for n in range(img.nfats)]
        if len(set(v)) == 1:
            continue
        if runs and runs[-1][0] + runs[-1][1] == c:
            runs[-1][1] += 1
        else:
            runs.append([c, 1, v])
    return [tuple(r) for r in runs]


def copies_one(img):
    c = free_far(img)[0]
    set_raw_entry(img, 1, c, 0x123)


def copies_run(img):
    ch = chain_of(img, '\\A.TXT')
    for c in ch[2:9]:
        set_raw_entry(img, 1, c, 0)


def copies_everywhere(img):
    mask = (1 << img.bits) - 1 if img.bits != 28 else 0xFFFFFFFF
    for c in range(img.last_cluster + 1):
        set_raw_entry(img, 1, c, raw_entry(img, 0, c) ^ 1 & mask)


# ---- partition tables ------------------------------------------------------------------------

def gpt_disk(path):
    """A 40 MiB GPT disk whose one partition, from sector 2048, holds a FAT16 volume."""
    if os.path.exists(path):
        os.remove(path)
    with open(path, 'wb') as f:
        f.truncate(40 << 20)
    run(['sgdisk', '-n', '1:2048:+20M', '-t', '1:0700', path])
    run(['mkfs.fat', '-F', '16', '--offset', '2048', path, '20480'])


def flip(path, offset):
    with open(path, 'r+b') as f:
        f.seek(offset)
        byte = f.read(1)[0]
        f.seek(offset)
        f.write(bytes([byte ^ 0xFF]))


def partition_details(path):
    doc = report(path, 'damage')
    check(all(d['kind'] == 'partition' and d['path'] is None and d['cluster'] is None
              for d in doc['damage']), '%s: partition items only: %s' % (path, doc['damage']))
    return [d['detail'] for d in doc['damage']]


def partition_cases():
    if shutil.which('sgdisk') is None or shutil.which('sfdisk') is None:
        print('damage_oracle.py: sgdisk or sfdisk missing, partition tables not checked')
        return
    disk = os.path.join(WORK, 'gpt.img')
    gpt_disk(disk)
    check(partition_details(disk) == [], 'sound GPT: names nothing')
    check('No problems found' in run(['sgdisk', '-v', disk]).stdout.decode(),
          'sound GPT: sgdisk agrees')
    for name, offset, header, copy in (('primary', 512 + 16, 'Main header', 'primary'),
                                       ('backup', (40 << 20) - 512 + 16, 'Backup header',
                                        'backup')):
        gpt_disk(disk)
        flip(disk, offset)  # in the header's own CRC
        details = partition_details(disk)
        check(len(details) == 1 and details[0].startswith('the %s GPT is damaged' % copy),
              'GPT %s header broken: %s' % (name, details))
        r = run(['sgdisk', '-v', disk], check_rc=False)
        verdict = (r.stdout + r.stderr).decode()
        check(header + ': ERROR' in verdict, 'GPT %s header broken: sgdisk -v:\n%s' %
              (name, verdict))
    # MBR: partition 2 overlaps the FAT partition 1, partition 3 ends past the disk's end.
    disk = os.path.join(WORK, 'mbr.img')
    with open(disk, 'wb') as f:
        f.truncate(30 << 20)
    run(['mkfs.fat', '-F', '16', '--offset', '2048', disk, '10240'])
    with open(disk, 'r+b') as f:
        table = bytearray(66)
        for i, (kind, start, size) in enumerate(((6, 2048, 20480), (0x83, 12288, 20480),
                                                 (0x83, 40000, 30000))):
            table[16 * i + 4] = kind
            struct.pack_into('<II', table, 16 * i + 8, start, size)
        table[64:66] = b'\x55\xAA'
        f.seek(446)
        f.write(table)
    details = partition_details(disk)
    check(details == ['partition @3 ends at byte %d, past the disk\'s end at %d' %
                      (70000 * 512, 30 << 20), 'partitions @1 and @2 overlap'],
          'MBR overlap and past the end: %s' % details)
    r = run(['sfdisk', '-V', disk], check_rc=False)
    check('Partition 1: overlaps partition 2' in (r.stdout + r.stderr).decode(),
          'MBR: sfdisk -V agrees')


# ---- the checks --------------------------------------------------------------------------------

def items_of(doc):
    return [(d['kind'], d['path'], d['cluster']) for d in doc['damage']]


def check_fsck(name, findings, expected):
    for pattern, values in expected:
        m = re.search(pattern, findings)
        if not check(m is not None, '%s: fsck.fat names it (%s):\n%s' % (name, pattern, findings)):
            continue
        if values is None:
            continue
        got = [int(g) for g in m.groups()]
        check(got == values, '%s: fsck.fat names %s, the case %s' % (name, got, values))


def check_text(name, img, doc):
    lines = text_report(img).splitlines()
    check(len(lines) == 1 + len(doc['damage']), '%s: one text line an item' % name)
    if not lines:
        return
    detail = lines[0].index('DETAIL')
    for line, d in zip(lines[1:], doc['damage']):
        words = line.split()
        check(words[0] == d['kind'] and line[detail:] == d['detail'],
              '%s: text line %r for %r' % (name, line, d))


def main():
    for fat in (12, 16, 32):
        base = sound_volume(fat)
        doc = report(base)
        check(doc['damage'] == [], 'FAT%d sound: names nothing: %s' % (fat, doc['damage']))
        check(doc['summary']['damage'] == 0 and doc['summary']['fat_copies_differ'] == 0,
              'FAT%d sound: summary counts nothing' % fat)
        check(doc['fat-copies'] == [], 'FAT%d sound: copies agree' % fat)
        rc, findings = fsck(base)
        check(rc == 0, 'FAT%d sound: fsck.fat finds nothing: %s' % (fat, findings))

        for case in CASES + (FAT32_CASES if fat == 32 else []):
            name = 'FAT%d %s' % (fat, case.__name__)
            img_path = os.path.join(WORK, 'case.img')
            shutil.copy(base, img_path)
            img = FatImage(img_path)
            expected, fsck_expected = case(img)
            img.save()
            os.truncate(img_path, len(img.b))
            doc = report(img_path)
            check(sorted(items_of(doc), key=str) == sorted(expected, key=str),
                  '%s: items %s, made %s' % (name, items_of(doc), expected))
            check(doc['summary']['damage'] == len(doc['damage']), '%s: summary count' % name)
            check(doc['fat-copies'] == [], '%s: copies agree' % name)
            check_fsck(name, fsck(img_path)[1], fsck_expected)
            check_text(name, img_path, doc)

        for case in (copies_one, copies_run, copies_everywhere):
            name = 'FAT%d %s' % (fat, case.__name__)
            img_path = os.path.join(WORK, 'case.img')
            shutil.copy(base, img_path)
            img = FatImage(img_path)
            case(img)
            img.save()
            runs = copy_runs(FatImage(img_path))
            doc = report(img_path)
            got = [(r['first_cluster'], r['clusters'], r['values']) for r in doc['fat-copies']]
            check(got == [(f, n, v) for f, n, v in runs], '%s: runs %s, made %s' %
                  (name, got[:3], runs[:3]))
            check(doc['summary']['fat_copies_differ'] == sum(n for _, n, _ in runs),
                  '%s: summary count' % name)
            check(items_of(doc) == [('fat_copies_differ', None, f) for f, _, _ in runs],
                  '%s: damage items' % name)
            check('FATs differ' in fsck(img_path)[1], '%s: fsck.fat notices' % name)

    partition_cases()
    return CHECKS.end()


if __name__ == '__main__':
    sys.exit(main())
