#!/usr/bin/env python3
"""--report damage on exFAT against fsck.exfat -n and an independent decoding of the volume
(exfat_damage.py).

  exfat_damage_oracle.py ZIRORE WORKDIR SAMPLES

Sound volumes (the samples a real driver wrote, fresh mkfs.exfat volumes) name nothing, and
fsck.exfat finds them clean. Then one damage at a time, made on purpose on the sample with
512-byte clusters (FAT-chained files beside files stored without a chain): each case says which
items the report must hold (kind, path, cluster) and nothing else, and, where fsck.exfat names
that damage, what it must say of the same entry and cluster. fsck.exfat 1.2.0 names neither
allocated clusters that no file owns nor the volume-dirty flag; there the decoding here tells.
Exit 0 when every check passed, 1 when one failed, 77 when a tool is missing.
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from exfat_damage import BAD, END, ExfatImage  # noqa: E402
from oracle_checks import Checks  # noqa: E402

ZIRORE, WORK, SAMPLES = sys.argv[1], sys.argv[2], sys.argv[3]
ENV = dict(os.environ, LC_ALL='C.UTF-8')

for tool in ('mkfs.exfat', 'fsck.exfat', 'xz'):
    if shutil.which(tool) is None:
        print('exfat_damage_oracle.py: %s is missing' % tool)
        sys.exit(77)

CHECKS = Checks('exfat_damage_oracle.py', ENV)
check, run = CHECKS.check, CHECKS.run


def report(img):
    r = run([ZIRORE, img, '--report', 'damage,summary', '--json'], check_rc=False)
    if r.returncode != 0:
        raise SystemExit('exfat_damage_oracle.py: zirore on %s: exit %d: %s' %
                         (img, r.returncode, r.stderr.decode(errors='replace')))
    return json.loads(r.stdout)


def fsck(img):
    r = run(['fsck.exfat', '-n', img], check_rc=False)
    return r.returncode, (r.stdout + r.stderr).decode(errors='replace')


def sample(name):
    path = os.path.join(WORK, name + '.img')
    if not os.path.exists(path):
        with open(path, 'wb') as out:
            xz = subprocess.Popen(['xz', '-dc', os.path.join(SAMPLES, name + '.img.xz')],
                                  stdout=subprocess.PIPE)
            subprocess.run(['dd', 'conv=sparse', 'status=none'], stdin=xz.stdout, stdout=out,
                           check=True)
            xz.wait()
    return path


def fresh(cluster):
    path = os.path.join(WORK, 'fresh-%s.img' % cluster)
    with open(path, 'wb') as f:
        f.truncate(64 << 20)
    run(['mkfs.exfat', '-c', cluster, '-L', 'FRESH', path])
    return path


# ---- damage made on purpose --------------------------------------------------------------------
# Each returns the items the damage report must hold, as (kind, path, cluster) triples, and the
# patterns fsck.exfat's findings must match.

def fsck_path(path):
    return re.escape(path.replace('\\', '/'))


def chained(img):
    """A FAT-chained file in a subdirectory, of more than a few clusters."""
    return [e for e in img.files(fat_chained=True, min_clusters=8) if e.path.count('\\') > 1][0]


def extent(img, k=0):
    """A file of the root stored without a FAT chain."""
    return [e for e in img.files(fat_chained=False, min_clusters=8) if e.path.count('\\') == 1][k]


def loop(img):
    e = chained(img)
    ch = img.clusters(e)
    img.set_fat(ch[-1], ch[2])
    return [('loop', e.path, ch[2])], [fsck_path(e.path) + r': more clusters are allocated']


def broken_at(img, value, kind, says):
    """The chain of a file broken after its fourth cluster by the FAT value `value`; the rest
    of the chain is then allocated and no entry's."""
    e = chained(img)
    ch = img.clusters(e)
    img.set_fat(ch[3], value)
    return [(kind, e.path, ch[3]), ('bitmap_mismatch', None, ch[4])], [
        fsck_path(e.path) + ': ' + says]


def leaves_high(img):
    return broken_at(img, img.last_cluster + 5, 'leaves_volume', 'broken cluster chain')


def leaves_zero(img):
    return broken_at(img, 0, 'leaves_volume', 'broken cluster chain')


def runs_into_bad(img):
    # FFFFFFF7h marks the cluster itself bad.
    return broken_at(img, BAD, 'runs_into', 'BAD cluster')


def ends_early(img):
    e = chained(img)
    ch = img.clusters(e)
    img.set_fat(ch[3], END)
    return [('size_mismatch', e.path, ch[0]), ('bitmap_mismatch', None, ch[4])], [
        fsck_path(e.path) + r': less clusters are allocated']


def size_small(img):
    e = chained(img)
    img.set_stream(e, length=e.length - 3 * img.cluster_bytes)
    return [('size_mismatch', e.path, e.first_cluster)], [
        fsck_path(e.path) + r': more clusters are allocated']


def extent_shorter(img):
    # The extent's tail is then allocated and no entry's.
    e = extent(img)
    count = len(img.clusters(e))
    img.set_stream(e, length=e.length - 3 * img.cluster_bytes)
    return [('bitmap_mismatch', None, e.first_cluster + count - 3)], []


def chain_onto_free(img):
    e = chained(img)
    ch = img.clusters(e)
    img.set_allocated(ch[3], False)
    return [('bitmap_mismatch', e.path, ch[3]), ('bitmap_mismatch', None, ch[4])], [
        fsck_path(e.path) + r': cluster 0x%x is marked as free' % ch[3]]


def extent_onto_free(img):
    # The clusters after the free one stay the file's.
    e = extent(img)
    ch = img.clusters(e)
    img.set_allocated(ch[3], False)
    return [('bitmap_mismatch', e.path, ch[3])], [
        fsck_path(e.path) + r': cluster 0x%x is marked as free' % ch[3]]


def extent_start_free(img):
    e = extent(img)
    first = e.first_cluster
    img.set_allocated(first, False)
    return [('bitmap_mismatch', e.path, first)], [
        fsck_path(e.path) + r': cluster 0x%x is marked as free' % first]


def start_past_end(img):
    e = extent(img)
    old = e.first_cluster
    img.set_stream(e, first_cluster=img.last_cluster + 3)
    return [('bad_start', e.path, img.last_cluster + 3), ('bitmap_mismatch', None, old)], [
        fsck_path(e.path) + r': size 0x%x, but the first cluster 0x%x' %
        (e.length, img.last_cluster + 3)]


def start_zero(img):
    e = extent(img)
    old = e.first_cluster
    img.set_stream(e, first_cluster=0)
    return [('bad_start', e.path, 0), ('bitmap_mismatch', None, old)], [
        fsck_path(e.path) + r': size 0x%x, but the first cluster 0 ' % e.length]


def set_checksum(img):
    # The set owns nothing then: its clusters are allocated and no entry's.
    e = chained(img)
    img.b[e.offsets[0] + 2] ^= 0x55
    directory = e.path.rsplit('\\', 1)[0]
    return [('entry_set', directory, img.cluster_of(e.offsets[0])),
            ('bitmap_mismatch', None, e.first_cluster)], [
        fsck_path(directory) + r': the checksum of a file is wrong']


def set_count(img):
    e = extent(img)
    img.b[e.offsets[0] + 1] = 1  # no room for the stream and the names
    img.reseal(e)
    return [('entry_set', '\\', img.cluster_of(e.offsets[0])),
            ('bitmap_mismatch', None, e.first_cluster)], [r'/: ']


def dirty(img):
    struct.pack_into('<H', img.b, 106, struct.unpack_from('<H', img.b, 106)[0] | 2)
    return [('dirty', None, None)], []


def lost(img):
    c = img.free_run(3)
    for k in range(3):
        img.set_allocated(c + k, True)
    return [('bitmap_mismatch', None, c)], []


def cross_link(img):
    a, b = extent(img, 0), extent(img, 1)
    old = b.first_cluster
    img.set_stream(b, first_cluster=a.first_cluster)
    return [('cross_link', a.path, a.first_cluster), ('bitmap_mismatch', None, old)], [
        fsck_path(b.path) + r': cluster is already allocated for the other file']


def truncated(img):
    # Past the last allocated cluster: only free clusters are missing.
    last_used = max(c for c in range(2, img.last_cluster + 1) if img.allocated(c))
    cut = img.offset(last_used + 100)
    del img.b[cut:]
    return [('truncated', None, None)], []


CASES = [loop, leaves_high, leaves_zero, runs_into_bad, ends_early, size_small, extent_shorter,
         chain_onto_free, extent_onto_free, extent_start_free, start_past_end, start_zero,
         set_checksum, set_count, dirty, lost, cross_link, truncated]


# ---- the checks --------------------------------------------------------------------------------

def items_of(doc):
    return [(d['kind'], d['path'], d['cluster']) for d in doc['damage']]


def check_text(name, img, doc):
    lines = run([ZIRORE, img, '--report', 'damage']).stdout.decode().splitlines()
    check(len(lines) == 1 + len(doc['damage']), '%s: one text line an item' % name)
    if not lines:
        return
    detail = lines[0].index('DETAIL')
    for line, d in zip(lines[1:], doc['damage']):
        check(line.split()[0] == d['kind'] and line[detail:] == d['detail'],
              '%s: text line %r for %r' % (name, line, d))


def main():
    sound = [sample(n) for n in ('card4k', 'card32k', 'stick512')]
    sound += [fresh(c) for c in ('512', '4K', '128K')]
    for path in sound:
        name = os.path.basename(path)
        doc = report(path)
        check(doc['damage'] == [] and doc['summary']['damage'] == 0,
              '%s sound: names nothing: %s' % (name, doc['damage'][:5]))
        rc, findings = fsck(path)
        check(rc == 0, '%s sound: fsck.exfat finds it clean: %s' % (name, findings))
        check(struct.unpack_from('<H', ExfatImage(path).b, 106)[0] & 2 == 0,
              '%s sound: not dirty' % name)

    base = sample('stick512')
    for case in CASES:
        name = case.__name__
        img_path = os.path.join(WORK, 'case.img')
        shutil.copy(base, img_path)
        img = ExfatImage(img_path)
        expected, fsck_expected = case(img)
        img.save()
        doc = report(img_path)
        check(sorted(items_of(doc), key=str) == sorted(expected, key=str),
              '%s: items %s, made %s' % (name, items_of(doc)[:6], expected))
        check(doc['summary']['damage'] == len(doc['damage']), '%s: summary count' % name)
        rc, findings = fsck(img_path)
        for pattern in fsck_expected:
            check(re.search(pattern, findings) is not None,
                  '%s: fsck.exfat names it (%s):\n%s' % (name, pattern, findings))
        check_text(name, img_path, doc)
        if name == 'leaves_high':
            d = [d for d in doc['damage'] if d['kind'] == 'leaves_volume']
            check(d and ' leads to %d,' % (img.last_cluster + 5) in d[0]['detail'],
                  '%s: the stored next cluster named: %s' % (name, d))

    return CHECKS.end()


if __name__ == '__main__':
    sys.exit(main())
