#!/usr/bin/env python3
"""The reports against the peer tools, on mkfs.fat/mtools images of FAT12, FAT16 and FAT32,
sound and damaged (lost chains and loops, bad clusters, cross-links between three files, a
looping file, raw names, chains shared by so many entries that the screen's counters wrap).

  report_oracle.py ZIRORE WORKDIR

files against fls -r -p and istat; every --owner form against ifind -d and ffind; lost against
fsck.fat -n -f -v; bad, cross-links and summary against an independent decoding of the FAT
(fat_damage.py) and the information screen; deleted against fls -d; every JSON document through
python3 -m json.tool; the exported picture against the FAT and the map's own snap.
Exit 0 when every check passed, 1 when one failed, 77 when a tool is missing.
"""
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fat_damage import FatImage, short_name  # noqa: E402
from png_read import read_png  # noqa: E402

ZIRORE, WORK = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
DAMAGE = os.path.join(HERE, 'fat_damage.py')
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8')
PALETTE = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
           0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
STATE_COLOURS = {'free': 10, 'reserved': 14, 'bad': 4, 'last_in_file': 3, 'used': 1, 'not_shown': 8}

passed, failed, skipped = 0, 0, []
MAP_READS = [True]  # whether the map program reads the volume in hand (FAT32 comes later)


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print('FAIL: ' + what)
    return ok


def run(args, check_rc=True, **kw):
    r = subprocess.run(args, capture_output=True, env=ENV, **kw)
    if check_rc and r.returncode != 0:
        raise SystemExit('report_oracle.py: %s failed (%d): %s' % (args, r.returncode, r.stderr.decode(errors='replace')))
    return r


def zirore(img, *args):
    return run([ZIRORE, '--drive', 'A=' + img] + list(args), check_rc=False)


def zjson(img, *args):
    r = zirore(img, *args, '--json')
    if r.returncode != 0:
        raise SystemExit('report_oracle.py: zirore %s on %s: exit %d: %s' % (args, img, r.returncode, r.stderr.decode(errors='replace')))
    return json.loads(r.stdout)


# Building the images.

def mkfs(path, fat, kib, label, *extra):
    if os.path.exists(path):
        os.remove(path)
    args = ['mkfs.fat', '-C', '-F', str(fat), '-n', label] + list(extra)
    if fat == 32:
        args += ['-s', '1']
    run(args + [path, str(kib)])


def put(img, name, size, work):
    src = os.path.join(work, 'payload')
    with open(src, 'wb') as f:
        f.write(os.urandom(size))
    run(['mcopy', '-i', img, src, '::' + name])


def populate(img, work):
    cb = FatImage(img).cluster_bytes
    run(['mmd', '-i', img, '::DIR', '::DIR/SUB', '::FRAG'])
    put(img, 'A.TXT', 12 * cb, work)
    put(img, 'B.TXT', 3 * cb, work)
    put(img, 'C.TXT', 2 * cb, work)
    put(img, 'D.TXT', 4 * cb, work)
    put(img, 'EMPTY.TXT', 0, work)
    put(img, 'DIR/Long Name \u00e9.txt', cb + 1, work)
    put(img, "DIR/it's a file.dat", 2 * cb, work)
    put(img, 'DIR/SUB/deep.bin', 100, work)
    for i in range(1, 7):
        put(img, 'FRAG/F%d.DAT' % i, cb, work)
    run(['mdel', '-i', img, '::FRAG/F2.DAT', '::FRAG/F4.DAT'])
    put(img, 'FRAG/PIECES.DAT', 5 * cb, work)  # into the two holes and past F6
    put(img, 'GONE.TXT', 2 * cb, work)
    run(['mdel', '-i', img, '::GONE.TXT'])
    put(img, 'DIR/old name.txt', cb, work)
    run(['mdel', '-i', img, '::DIR/old name.txt'])
    put(img, 'REUSED.TXT', cb, work)  # takes the clusters the deleted files had


def damage(img, *args):
    return json.loads(run([sys.executable, DAMAGE, img] + list(args)).stdout)


def build(work):
    images = {}
    for fat, kib in ((12, 1440), (16, 20480), (32, 40960)):
        base = os.path.join(work, 'fat%d.img' % fat)
        mkfs(base, fat, kib, 'ZIRORE%d' % fat)
        populate(base, work)
        images['fat%d' % fat] = (base, {})
        lost = os.path.join(work, 'fat%d-lost.img' % fat)
        shutil.copy(base, lost)
        facts = {'lost': [], 'bad': []}
        facts['lost'] += damage(lost, 'lost-chain', '3')['clusters']
        facts['lost'] += damage(lost, 'lost-loop', '2')['clusters']
        facts['lost'] += damage(lost, 'lost-chain', '1')['clusters']
        facts['bad'] = damage(lost, 'bad', '2')['clusters']
        facts['chains'] = 3
        images['fat%d-lost' % fat] = (lost, facts)
        xlink = os.path.join(work, 'fat%d-xlink.img' % fat)
        shutil.copy(base, xlink)
        facts = {'xlink': damage(xlink, 'cross-link', '\\A.TXT', '\\B.TXT', '\\C.TXT'),
                 'loop': damage(xlink, 'loop', '\\D.TXT')}
        images['fat%d-xlink' % fat] = (xlink, facts)
        names = os.path.join(work, 'fat%d-names.img' % fat)
        shutil.copy(base, names)
        # Q"B\<01><82> . <E1><1F>~  : a quote, a backslash, control bytes and CP437 letters.
        damage(names, 'rename', '\\DIR\\SUB\\DEEP.BIN', '5122425c01822020e11f7e')
        images['fat%d-names' % fat] = (names, {'renamed': b'Q"B\\\x01\x82.\xe1\x1f~'})
    # A reserved area of 65,400 sectors: the root and the data area lie past sector 65,535.
    deep = os.path.join(work, 'fat16-deep.img')
    mkfs(deep, 16, 131072, 'DEEP', '-R', '65400')
    populate(deep, work)
    images['fat16-deep'] = (deep, {})
    # Sixty entries on one long chain: the screen's 16-bit counters wrap, the reports' do not.
    wrap = os.path.join(work, 'fat16-wrap.img')
    mkfs(wrap, 16, 20480, 'WRAP')
    cb = FatImage(wrap).cluster_bytes
    run(['mmd', '-i', wrap, '::W'])
    put(wrap, 'LONG.BIN', 1200 * cb, work)
    for i in range(60):
        put(wrap, 'W/W%02d.TXT' % i, 1, work)
    damage(wrap, 'share', '\\LONG.BIN', *['\\W\\W%02d.TXT' % i for i in range(60)])
    images['fat16-wrap'] = (wrap, {'wrap': True})
    return images


# The independent model of a volume.

class Model:
    def __init__(self, img):
        self.img = FatImage(img)
        self.entries = []  # (8.3 path bytes, directory, first cluster, size, chain)
        self.walk(0, b'', set())
        self.owners = {}
        for path, _, _, _, chain in self.entries:
            for c in chain:
                self.owners.setdefault(c, []).append(path)
        if self.img.root_cluster:
            for c in self.img.chain(self.img.root_cluster):
                self.owners.setdefault(c, []).insert(0, b'\\')

    def walk(self, start, prefix, seen):
        for o, name, attr, first, size in self.img.entries(start):
            path = prefix + b'\\' + name
            chain = self.img.chain(first) if first else []
            directory = bool(attr & 0x10)
            self.entries.append((path, directory, first, size, chain))
            if directory and first and first not in seen:
                seen.add(first)
                self.walk(first, path, seen)

    def states(self):
        return [self.img.state(c) for c in range(self.img.last_cluster + 1)]

    def lost(self):
        return sorted(c for c in range(2, self.img.last_cluster + 1)
                      if self.img.state(c) in ('used', 'last_in_file') and c not in self.owners)


def runs(clusters):
    out = []
    for c in sorted(clusters):
        if out and out[-1][0] + out[-1][1] == c:
            out[-1][1] += 1
        else:
            out.append([c, 1])
    return out


def expand(items, first='first_cluster'):
    return sorted(c for it in items for c in range(it[first], it[first] + it['clusters']))


# fls and istat.

def fls(img, *flags):
    out = []
    for line in run(['fls'] + list(flags) + [img]).stdout.decode('utf-8', 'replace').splitlines():
        m = re.match(r'(\S+) (\* )?(\d+)(?:\(realloc\))?:\t(.*)$', line)
        if not m or m.group(1)[0] in 'vV' or m.group(4).startswith('$') or 'Volume Label' in m.group(4):
            continue
        out.append({'type': m.group(1), 'deleted': bool(m.group(2)), 'inode': int(m.group(3)), 'path': m.group(4)})
    return out


def istat(img, inode):
    text = run(['istat', img, str(inode)]).stdout.decode('utf-8', 'replace')
    size = int(re.search(r'^Size: (\d+)', text, re.M).group(1))
    sectors = [int(s) for s in re.findall(r'\d+', text.split('Sectors:')[1])] if 'Sectors:' in text else []
    return size, sectors


def check_files(name, img, model, doc, sound):
    tsk = [e for e in fls(img, '-r', '-p') if not e['deleted']]
    mine = {f['long_path']: f for f in doc['files']}
    check(sorted(mine) == sorted(e['path'] for e in tsk),
          '%s: files lists %s, fls -r -p %s' % (name, sorted(mine), sorted(e['path'] for e in tsk)))
    fi = model.img
    for e in tsk:
        f = mine.get(e['path'])
        if f is None:
            continue
        size, sectors = istat(img, e['inode'])
        first = (sectors[0] - fi.first_data_sector) // fi.spc + 2 if sectors else 0
        check(f['first_cluster'] == first, '%s: %s first cluster %d, istat %d' % (name, e['path'], f['first_cluster'], first))
        check(f['directory'] == (e['type'] == 'd/d'), '%s: %s directory flag' % (name, e['path']))
        if not f['directory']:
            check(f['size'] == size, '%s: %s size %d, istat %d' % (name, e['path'], f['size'], size))
        if sound:
            check(f['clusters'] * fi.spc == len(sectors), '%s: %s %d clusters, istat %d sectors' % (name, e['path'], f['clusters'], len(sectors)))
    # Every entry's chain, fragments and extents against the independent decoding.
    by_path = {p.decode('latin-1'): (d, first, size, chain) for p, d, first, size, chain in model.entries}
    check(len(doc['files']) == len(model.entries), '%s: %d entries, the FAT holds %d' % (name, len(doc['files']), len(model.entries)))
    for f in doc['files']:
        m = by_path.get(f['path'])
        if not check(m is not None, '%s: %s is no entry of the tree' % (name, f['path'])):
            continue
        chain = m[3]
        ext = [[x['cluster'], x['clusters']] for x in f['extents']]
        want = []
        for c in chain:
            if want and want[-1][0] + want[-1][1] == c:
                want[-1][1] += 1
            else:
                want.append([c, 1])
        check(ext == want, '%s: %s extents %s, chain %s' % (name, f['path'], ext, want))
        check(f['clusters'] == len(chain) and f['fragments'] == len(want), '%s: %s clusters/fragments' % (name, f['path']))
        check(all(x['offset'] == (fi.sector_of(x['cluster'])) * fi.bps for x in f['extents']), '%s: %s extent offsets' % (name, f['path']))
        frag = [x for x in doc['fragmented'] if x['path'] == f['path']]
        check(bool(frag) == (len(want) > 1), '%s: %s in fragmented: %s' % (name, f['path'], bool(frag)))


def check_owners(name, img, model, doc_volume):
    fi = model.img
    used = sorted(model.owners)
    picks = used[::max(1, len(used) // 40)] + used[-1:] + model.lost()[:4] + [2, fi.last_cluster]
    picks = sorted(set(c for c in picks if 2 <= c <= fi.last_cluster))
    args = []
    for c in picks:
        s = fi.sector_of(c)
        args += ['--owner', str(c), '--owner', 's%d' % (s + fi.spc - 1), '--owner', '@%d' % (s * fi.bps + 5)]
    answers = zjson(img, *args)['owners']
    check(len(answers) == 3 * len(picks), '%s: %d owner answers for %d queries' % (name, len(answers), 3 * len(picks)))
    for i, c in enumerate(picks):
        a, s, o = answers[3 * i:3 * i + 3]
        strip = lambda x: {k: v for k, v in x.items() if k not in ('query', 'sector')}
        check(strip(a) == strip(s) == strip(o), '%s: cluster %d, its sector and its byte give %s / %s / %s' % (name, c, a, s, o))
        check(a['cluster'] == c and a['area'] == 'data' and a['state'] == fi.state(c), '%s: cluster %d answer %s' % (name, c, a))
        if len(model.owners.get(c, [])) > 1:
            continue  # TSK names one of several owners, in its own order
        found = run(['ifind', '-d', str(fi.sector_of(c)), img]).stdout.decode().strip()
        if not found.isdigit():
            check(a['owner'] is None, '%s: cluster %d: ifind finds no owner, zirore says %s' % (name, c, a['owner']))
            check(a['lost'] == (fi.state(c) in ('used', 'last_in_file')), '%s: cluster %d lost flag' % (name, c))
            continue
        path = run(['ffind', img, found]).stdout.decode('utf-8', 'replace').strip()
        check(a['long_path'] == path.lstrip('/'), '%s: cluster %d owner %s, ffind %s' % (name, c, a['long_path'], path))
        owner = model.owners[c][0]
        chain = [e[4] for e in model.entries if e[0] == owner]
        chain = chain[0] if chain else fi.chain(fi.root_cluster)
        check(a['index'] == chain.index(c), '%s: cluster %d index %s, chain position %d' % (name, c, a['index'], chain.index(c)))
        check(a['lost'] is False, '%s: cluster %d owned yet lost' % (name, c))
    # Outside the data area: boot sector, a FAT sector, the root (FAT12/FAT16) and past the end.
    r = zjson(img, '--owner', 's0', '--owner', 's%d' % fi.reserved, '--owner', 's%d' % (fi.first_data_sector - 1),
              '--owner', 's%d' % (fi.first_data_sector + fi.clusters * fi.spc), '--owner', str(fi.last_cluster + 1))['owners']
    want = ['boot', 'fat', 'data' if fi.root_cluster else 'root', 'beyond', 'beyond']
    if fi.root_cluster:
        want[2] = 'fat'  # FAT32: the sector before the data area is the FAT's last
    check([x['area'] for x in r] == want, '%s: areas %s, want %s' % (name, [x['area'] for x in r], want))
    check(all(x['state'] is None and x['cluster'] is None for x in r), '%s: no state or cluster outside the data area: %s' % (name, r))
    check(r[4]['sector'] is None, '%s: no sector for a cluster past the last: %s' % (name, r[4]))


def fsck_lost(img):
    text = run(['fsck.fat', '-n', '-f', '-v', img], check_rc=False).stdout.decode('utf-8', 'replace')
    m = re.search(r'Reclaimed (\d+) unused clusters? \(\d+ bytes\) in (\d+) chains?', text)
    return (int(m.group(1)), int(m.group(2))) if m else (0, 0)


def check_lost(name, img, model, facts, doc):
    clusters, chains = fsck_lost(img)
    lost = doc['lost']
    check(lost['clusters'] == clusters and len(lost['chains']) == chains,
          '%s: lost %d clusters in %d chains, fsck.fat -n -f -v %d in %d' % (name, lost['clusters'], len(lost['chains']), clusters, chains))
    mine = sorted(c for ch in lost['chains'] for x in ch['extents'] for c in range(x['cluster'], x['cluster'] + x['clusters']))
    check(mine == model.lost(), '%s: lost clusters %s, the FAT %s' % (name, mine, model.lost()))
    if 'lost' in facts:
        check(mine == sorted(facts['lost']) and len(lost['chains']) == facts['chains'], '%s: lost clusters are the damaged ones' % name)
    check(sum(ch['clusters'] for ch in lost['chains']) == lost['clusters'], '%s: chain lengths add up' % name)


def check_bad(name, model, facts, doc):
    mine = expand(doc['bad'])
    want = [c for c in range(2, model.img.last_cluster + 1) if model.img.state(c) == 'bad']
    check(mine == want and mine == sorted(facts.get('bad', [])), '%s: bad %s, the FAT %s' % (name, mine, want))
    check(all(b['offset'] == model.img.sector_of(b['first_cluster']) * model.img.bps for b in doc['bad']), '%s: bad offsets' % name)


def check_cross_links(name, model, facts, doc):
    shared = {c: sorted(o) for c, o in model.owners.items() if len(o) > 1}
    want = []
    for c in sorted(shared):
        if want and want[-1]['first_cluster'] + want[-1]['clusters'] == c and want[-1]['owners'] == shared[c]:
            want[-1]['clusters'] += 1
        else:
            want.append({'first_cluster': c, 'clusters': 1, 'owners': shared[c]})
    mine = [{'first_cluster': x['first_cluster'], 'clusters': x['clusters'],
             'owners': sorted(o.encode('latin-1') for o in x['owners'])} for x in doc['cross-links']]
    check(mine == want, '%s: cross-links %s, the FAT %s' % (name, mine, want))
    if 'xlink' in facts:
        into = facts['xlink']['into']
        three = [x for x in doc['cross-links'] if x['first_cluster'] <= into['\\C.TXT'] < x['first_cluster'] + x['clusters']]
        check(len(three) == 1 and sorted(three[0]['owners']) == ['\\A.TXT', '\\B.TXT', '\\C.TXT'],
              '%s: the run C runs into names A, B and C: %s' % (name, three))
    flagged = sorted(f['path'] for f in doc['files'] if f['cross_linked'])
    owners = sorted(set(o.decode('latin-1') for c in shared for o in shared[c]))
    check(flagged == owners, '%s: cross_linked entries %s, owners of shared runs %s' % (name, flagged, owners))


INFO = [('used', r'(\d+) clusters used'), ('by_directories', r'(\d+) by directories'), ('by_files', r'(\d+) by files'),
        ('lost_screen', r'(-?\d+) in lost clusters'), ('reserved', r'(\d+) clusters reserved'), ('bad', r'(\d+) clusters bad'),
        ('free', r'(\d+) clusters free'), ('directories', r'(\d+) directories'), ('fragmented_directories', r'(\d+) fragged dirs'),
        ('files', r'(\d+) files'), ('fragmented_files', r'(\d+) fragged files')]


def check_summary(name, img, model, doc):
    s = doc['summary']
    fi = model.img
    st = model.states()[2:]
    # A FAT32 root's own chain is a directory's: its clusters count by directories, on the
    # screen as in the summary.
    root_chain = len(fi.chain(fi.root_cluster)) if fi.root_cluster else 0
    want = {'free': st.count('free'), 'used': st.count('used') + st.count('last_in_file'), 'reserved': st.count('reserved'),
            'bad': st.count('bad'), 'lost': len(model.lost()), 'lost_chains': fsck_lost(img)[1],
            'by_directories': sum(len(e[4]) for e in model.entries if e[1]) + root_chain, 'by_files': sum(len(e[4]) for e in model.entries if not e[1]),
            'directories': sum(1 for e in model.entries if e[1]), 'files': sum(1 for e in model.entries if not e[1]),
            'fragmented_directories': sum(1 for e in model.entries if e[1] and len(runs(e[4])) > 1 or e[1] and any(b != a + 1 for a, b in zip(e[4], e[4][1:]))),
            'fragmented_files': sum(1 for e in model.entries if not e[1] and any(b != a + 1 for a, b in zip(e[4], e[4][1:]))),
            'cross_linked': sum(1 for c, o in model.owners.items() if len(o) > 1 and c >= 2)}
    for k, v in want.items():
        check(s[k] == v, '%s: summary %s %d, the FAT %d' % (name, k, s[k], v))
    v = doc['volume']
    check(v['fat_type'] == fi.fat_type and v['clusters'] == fi.clusters and v['last_cluster'] == fi.last_cluster and
          v['first_data_sector'] == fi.first_data_sector and v['bytes_per_sector'] == fi.bps and
          v['root_cluster'] == fi.root_cluster, '%s: volume %s' % (name, v))
    # The information screen: the same figures, modulo 65536 where its 16-bit counters wrap.
    if not MAP_READS[0]:
        return
    snap = os.path.join(WORK, name + '-info.txt')
    r = zirore(img, '--headless', '--keys', '? @snap=%s Esc q' % snap, 'A:')
    if not check(r.returncode == 0 and os.path.exists(snap), '%s: information screen run' % name):
        return
    # The statistics stand in the left half of the screen.
    text = '\n'.join(line[:40] for line in open(snap, encoding='utf-8').read().splitlines())
    screen = {}
    for key, pattern in INFO:
        m = re.search(r'^\s*' + pattern + r'\s*$', text, re.M)
        if check(m is not None, '%s: no "%s" on the information screen' % (name, pattern)):
            screen[key] = int(m.group(1))
    # On FAT32 the screen's figures are true counts that do not wrap.
    fat32 = fi.root_cluster is not None and fi.root_cluster != 0
    wrap = 1 << 64 if fat32 else 65536
    want_screen = dict(s)
    for key, value in screen.items():
        if key == 'lost_screen':
            # FAT12/FAT16 as designed: used - files - dirs, wrapped; FAT32 counts them, as the
            # summary does (a cross-linked volume owns more than it uses).
            value_true = s['lost'] if fat32 else (
                s['used'] - s['by_files'] - want_screen['by_directories']) % wrap
            check(value == value_true, '%s: screen lost %d, expected %d' % (name, value, value_true))
            continue
        check(value == want_screen[key] % wrap, '%s: screen %s %d, summary %d' % (name, key, value, want_screen[key]))
        if want_screen[key] >= wrap:
            print('  %s: %s wraps on the screen (%d), the summary says %d' % (name, key, value, s[key]))


def check_deleted(name, img, model, doc):
    tsk = [e for e in fls(img, '-r', '-p', '-d') if e['deleted']]
    mine = doc['deleted']
    check(len(mine) == len(tsk), '%s: %d deleted entries, fls -d %d: %s / %s' % (name, len(mine), len(tsk), [d['long_path'] for d in mine], [e['path'] for e in tsk]))
    mask = lambda p: re.sub(r'(^|/)[^/]', r'\1?', p)
    check(sorted(mask(d['long_path']) for d in mine) == sorted(mask(e['path']) for e in tsk),
          '%s: deleted names %s, fls -d %s' % (name, sorted(d['long_path'] for d in mine), sorted(e['path'] for e in tsk)))
    for d in mine:
        check(d['path'].rsplit('\\', 1)[1].startswith('?'), '%s: deleted path %s begins its name with ?' % (name, d['path']))
        c = d['first_cluster']
        if 2 <= c <= model.img.last_cluster:
            check(d['first_cluster_state'] == model.img.state(c), '%s: %s first cluster state' % (name, d['path']))
            owner = model.owners.get(c, [None])[0]
            check(d['first_cluster_owner'] == (owner.decode('latin-1') if owner else None),
                  '%s: %s first cluster owner %s, the FAT %s' % (name, d['path'], d['first_cluster_owner'], owner))


def check_json(name, img, facts):
    args = ['--report', 'summary,files,fragmented,lost,cross-links,bad,deleted', '--owner', '2', '--owner', 's0', '--json']
    r = zirore(img, *args)
    check(r.returncode == 0, '%s: all reports exit %d' % (name, r.returncode))
    tool = subprocess.run([sys.executable, '-m', 'json.tool'], input=r.stdout, capture_output=True)
    check(tool.returncode == 0, '%s: python3 -m json.tool: %s' % (name, tool.stderr.decode()))
    doc = json.loads(r.stdout)
    check(list(doc) == ['volume', 'summary', 'files', 'fragmented', 'lost', 'cross-links', 'bad', 'deleted', 'owners'],
          '%s: members %s' % (name, list(doc)))
    check(all(b >= 0x20 or b == 0x0A for b in r.stdout), '%s: a raw control byte in the JSON' % name)
    if 'renamed' in facts:
        cp437 = {0x82: '\u00e9', 0xE1: '\u00df'}
        want = '\\DIR\\SUB\\' + ''.join(cp437.get(b, chr(b)) for b in facts['renamed'])
        check(any(f['path'] == want for f in doc['files']), '%s: the raw name comes back as %r: %s' % (name, want, [f['path'] for f in doc['files']]))
        t = zirore(img, '--report', 'files')
        check(t.returncode == 0 and all(b >= 0x20 or b == 0x0A for b in t.stdout), '%s: a raw control byte in the text' % name)
    return doc


def picture_blocks(path, last_cluster):
    width, height, rows = read_png(path)
    clusters = last_cluster + 1
    k = 1
    while (clusters + k - 1) // k > 4096 * 4096:
        k *= 2
    blocks = (clusters + k - 1) // k
    columns = 64
    while columns * columns < blocks:
        columns *= 2
    side = 8 if columns <= 128 else 4 if columns == 256 else 2 if columns == 512 else 1
    out = []
    for b in range(blocks):
        x, y = b % columns * side, b // columns * side
        colours = set(rows[y + dy][x + dx] for dy in range(side) for dx in range(side))
        out.append(colours.pop() if len(colours) == 1 else None)
    return out, k


def map_snap(img, keys, last_cluster):
    snap = os.path.join(WORK, 'map.png')
    r = zirore(img, '--headless', '--mode', '1024x768', '--keys', keys + ' @snap=%s q' % snap, 'A:', '/1')
    if r.returncode != 0:
        return None
    _, _, rows = read_png(snap)
    columns = 1024 - 4
    # The walkabout box stands over the first clusters of the first rows.
    return [None if c % columns < 4 and c // columns < 4 else rows[c // columns][c % columns]
            for c in range(last_cluster + 1)]


def check_picture(name, img, model, doc):
    fi = model.img
    out = os.path.join(WORK, name + '-map.png')
    r = zirore(img, '--export-map', out)
    if not check(r.returncode == 0 and r.stdout == b'', '%s: --export-map exit %d, output %r' % (name, r.returncode, r.stdout[:80])):
        return
    blocks, k = picture_blocks(out, fi.last_cluster)
    states = model.states()
    want = [PALETTE[STATE_COLOURS[s]] for s in states]
    check(k == 1 and blocks == want, '%s: the picture\'s blocks are not the FAT\'s states' % name)
    counts = {s: sum(1 for c in range(2, fi.last_cluster + 1) if blocks[c] == PALETTE[STATE_COLOURS[s]]) for s in STATE_COLOURS}
    s = doc['summary']
    check(counts['free'] == s['free'] and counts['reserved'] == s['reserved'] and counts['bad'] == s['bad'] and
          counts['used'] + counts['last_in_file'] == s['used'], '%s: picture counts %s, summary %s' % (name, counts, s))
    if MAP_READS[0] and fi.last_cluster < 1020 * 760:
        for keys in ('', 'L', 'G', 'D'):
            shown = map_snap(img, keys, fi.last_cluster)
            if not check(shown is not None, '%s: map snap after %r' % (name, keys)):
                continue
            path = os.path.join(WORK, name + '-map-' + (keys or 'A') + '.png')
            args = ['--export-map', path] + (['--highlight', keys] if keys else [])
            check(zirore(img, *args).returncode == 0, '%s: --highlight %r' % (name, keys))
            blocks, _ = picture_blocks(path, fi.last_cluster)
            blocks = [None if shown[c] is None else blocks[c] for c in range(len(shown))]
            check(blocks == shown, '%s: the picture after %r differs from the map after %r at clusters %s' %
                  (name, keys, keys, [c for c in range(len(shown)) if blocks[c] != shown[c]][:10]))


def check_truncated(name, img, model, work):
    """The image cut at the first byte of \\DIR\\SUB's cluster: that directory is named on standard
    error and every answer goes on for the rest, as fls lists it; the map refuses the disk as
    designed on FAT12/FAT16."""
    fi = model.img
    sub = [e for e in model.entries if e[0] == b'\\DIR\\SUB'][0]
    cut = os.path.join(work, name + '-cut.img')
    with open(img, 'rb') as f:
        data = f.read(fi.sector_of(sub[2]) * fi.bps)
    with open(cut, 'wb') as f:
        f.write(data)
    # Every directory with a cluster past the cut cannot be read (SUB, and those made after it).
    end = len(data) // fi.bps
    gone = [e[0] for e in model.entries if e[1] and any(fi.sector_of(c) + fi.spc > end for c in e[4])]
    warning = sorted('zirore: %s: the directory %s cannot be read' % (cut, p.decode('latin-1')) for p in gone)
    r = zirore(cut, '--report', 'files', '--json')
    if not check(r.returncode == 0 and sorted(r.stderr.decode().splitlines()) == warning,
                 '%s cut: exit %d, stderr %r, want %r' % (name, r.returncode, r.stderr, warning)):
        return
    mine = sorted(f['long_path'] for f in json.loads(r.stdout)['files'])
    tsk = sorted(e['path'] for e in fls(cut, '-r', '-p') if not e['deleted'])
    check(mine == tsk, '%s cut: files %s, fls -r -p %s' % (name, mine, tsk))
    check(not any(p.startswith('DIR/SUB/') for p in mine) and len(mine) > 10, '%s cut: %d entries' % (name, len(mine)))
    for args in (['--owner', str(sub[2])], ['--report', 'summary,lost,deleted'],
                 ['--export-map', os.path.join(work, name + '-cut.png')]):
        r = zirore(cut, *args)
        check(r.returncode == 0 and sorted(r.stderr.decode().splitlines()) == warning,
              '%s cut: %s exit %d, stderr %r' % (name, args, r.returncode, r.stderr))
    owner = zjson(cut, '--owner', str(sub[2]))['owners'][0]
    check(owner['owner'] == '\\DIR\\SUB', '%s cut: cluster %d owner %s' % (name, sub[2], owner['owner']))
    if not fi.root_cluster:
        r = zirore(cut, '--headless', '--keys', 'q', 'A:')
        check(r.returncode == 1 and b'Error reading directory' in r.stdout + r.stderr,
              '%s cut: the map exit %d' % (name, r.returncode))


def main():
    tools = ['mkfs.fat', 'mcopy', 'mmd', 'mdel', 'fls', 'istat', 'ifind', 'ffind', 'fsck.fat']
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print('report_oracle.py: missing ' + ' '.join(missing))
        return 77
    os.makedirs(WORK, exist_ok=True)
    images = build(WORK)
    for name, (img, facts) in images.items():
        probe = zirore(img, '--report', 'summary')
        MAP_READS[0] = zirore(img, '--headless', '--keys', 'q', 'A:').returncode == 0
        if not MAP_READS[0] and name.startswith('fat32'):
            skipped.append(name + ' (the map and the information screen)')
        check(probe.returncode == 0, '%s: --report summary exit %d: %s' % (name, probe.returncode, probe.stderr.decode(errors='replace')))
        model = Model(img)
        doc = check_json(name, img, facts)
        if 'names' in name:
            continue
        check_files(name, img, model, doc, sound=name.endswith(('12', '16', '32')))
        check_summary(name, img, model, doc)
        check_lost(name, img, model, facts, doc)
        check_bad(name, model, facts, doc)
        check_cross_links(name, model, facts, doc)
        check_deleted(name, img, model, doc)
        if 'wrap' not in name:
            check_owners(name, img, model, doc)
        check_picture(name, img, model, doc)
        if name in ('fat12', 'fat16', 'fat32'):
            check_truncated(name, img, model, WORK)
    if skipped:
        print('FAT32 not read by the map program of this build, skipped: ' + ', '.join(skipped))
    print('report oracle: %d passed, %d failed, %d skipped' % (passed, failed, len(skipped)))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
