#!/usr/bin/env python3
"""--hash and --report dfxml against the peer tools, on mkfs.fat/mtools images of FAT12, FAT16
and FAT32 (fragmented, deleted, long names, set times) and on the exFAT samples.

  hash_oracle.py ZIRORE WORKDIR EXFAT_SAMPLES

Every file's md5, sha1 and sha256 against icat IMAGE INODE | md5sum (sha1sum, sha256sum); the
recoverable deleted files' against icat of their deleted inode; the DFXML against fiwalk -X in
files, sizes, alloc, byte runs, digests and FAT's times, and through xmllint --noout, with
names made of control bytes and lone surrogates too.
Exit 0 when every check passed, 1 when one failed, 77 when a tool is missing.
"""
import hashlib
import json
import lzma
import os
import pty
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle_checks import Checks  # noqa: E402

ZIRORE, WORK, SAMPLES = sys.argv[1], sys.argv[2], sys.argv[3]
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8', TZ='UTC')
NS = '{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}'
ALGORITHMS = ('md5', 'sha1', 'sha256')

CHECKS = Checks('hash_oracle.py', ENV)
check, run = CHECKS.check, CHECKS.run


def zirore(img, *args):
    return subprocess.run([ZIRORE, '--drive', 'A=' + img] + list(args), capture_output=True,
                          env=ENV)


def digests(data):
    return {a: hashlib.new(a, data).hexdigest() for a in ALGORITHMS}


def inodes(img, deleted=False):
    """long path -> inode of every regular file, as fls -r -p lists them."""
    found = {}
    args = ['fls', '-r', '-p', '-u' if not deleted else '-d', img]
    for line in run(args).stdout.decode('utf-8', 'surrogateescape').splitlines():
        kind, _, rest = line.partition(' ')
        if not kind.startswith('r/r') and not kind.startswith('-/r'):
            continue
        head, _, name = rest.partition('\t')
        found[name] = head.lstrip('* ').split(':')[0].split('(')[0].strip()
    return found


def icat(img, inode):
    return run(['icat', img, inode]).stdout


# --- images ----------------------------------------------------------------------------

def make_fat(name, mkfs):
    img = os.path.join(WORK, name + '.img')
    src = os.path.join(WORK, name + '.src')
    os.makedirs(src)
    def put(rel, size, seed):
        path = os.path.join(src, rel)
        with open(path, 'wb') as f:
            f.write(hashlib.sha256(seed.encode()).digest() * (size // 32) +
                    hashlib.sha256(seed.encode()).digest()[:size % 32])
        subprocess.run(['touch', '-d', '2019-06-0%dT1%d:2%d:3%d' % (1 + size % 9, size % 10,
                        size % 10, size % 10), path], check=True)
        return path
    run(['mkfs.fat', '-C', img] + mkfs.split())
    i = ['-i', img]
    run(['mmd'] + i + ['::DOCS', '::DOCS/Deep Folder', '::GONE'])
    # Small files first, every other one deleted, then large ones through the holes: chains in
    # pieces.
    for k in range(12):
        run(['mcopy', '-m'] + i + [put('f%d' % k, 700 + 1300 * k, 'f%d' % k), '::DOCS/F%02d.BIN' % k])
    for k in range(0, 12, 2):
        run(['mdel'] + i + ['::DOCS/F%02d.BIN' % k])
    run(['mcopy', '-m'] + i + [put('big', 40000, 'big'), '::DOCS/Deep Folder/A big fragmented file.dat'])
    run(['mcopy', '-m'] + i + [put('empty', 0, 'empty'), '::EMPTY.TXT'])
    run(['mcopy', '-m'] + i + [put('odd', 1, 'odd'), '::odd one.txt'])
    run(['mcopy', '-m'] + i + [put('gone', 3000, 'gone'), '::GONE/lost words.txt'])
    run(['mcopy', '-m'] + i + [put('del', 2500, 'del'), '::deleted.bin'])
    run(['mdel'] + i + ['::deleted.bin'])
    run(['mdeltree'] + i + ['::GONE'])
    return img


def sample(name):
    path = os.path.join(SAMPLES, name + '.img.xz')
    if not os.path.exists(path):
        return None
    img = os.path.join(WORK, name + '.img')
    with lzma.open(path) as f, open(img, 'wb') as out:
        shutil.copyfileobj(f, out)
    return img


def exfat_sets(data):
    """(offset of the file entry, stream offset) of every in-use exFAT entry set."""
    for off in range(0, len(data) - 64, 32):
        if data[off] == 0x85 and data[off + 32] == 0xC0 and 2 <= data[off + 1] <= 18:
            yield off, off + 32


def exfat_checksum(data, off):
    count = data[off + 1]
    s = 0
    for k in range((count + 1) * 32):
        if k in (2, 3):
            continue
        s = (((s << 15) | (s >> 1)) & 0xFFFF) + data[off + k] & 0xFFFF
    return s


def exfat_edited(img, name):
    """The sample with one file's valid data length cut to 1,000 bytes and names holding a
    control character and a lone surrogate; the path of that file."""
    data = bytearray(open(img, 'rb').read())
    cut, named = None, 0
    for off, stream in exfat_sets(data):
        length = struct.unpack_from('<Q', data, stream + 24)[0]
        if cut is None and data[off + 4] & 0x10 == 0 and length > 4000:
            struct.pack_into('<Q', data, stream + 8, 1000)
            units = struct.unpack_from('<%dH' % data[stream + 3],
                                       b''.join(data[e + 2:e + 32] for e in range(off + 64, off + 64 + 32 * (data[off + 1] - 1), 32)))
            cut = bytes(b for u in units for b in struct.pack('<H', u)).decode('utf-16-le')
        elif named < 2 and data[off + 1] >= 2 and data[stream + 3] >= 2 and data[off + 4] & 0x10 == 0:
            # The second character of the name: U+0001, then a lone high surrogate.
            struct.pack_into('<H', data, off + 64 + 4, 0x0001 if named == 0 else 0xD800)
            named += 1
        else:
            continue
        struct.pack_into('<H', data, off + 2, exfat_checksum(data, off))
    out = os.path.join(WORK, name + '.img')
    open(out, 'wb').write(bytes(data))
    return out, cut


def fat_hostile(img):
    """A copy of a FAT image whose first long names hold U+0001 and a lone surrogate, and one
    8.3 name a control byte."""
    data = bytearray(open(img, 'rb').read())
    out = img.replace('.img', '-names.img')
    done = 0
    for off in range(0, len(data) - 32, 32):
        if data[off + 11] == 0x0F and data[off + 12] == 0 and data[off] & 0x40 and done < 2:
            struct.pack_into('<H', data, off + 1, 0x0001 if done == 0 else 0xDC00)
            done += 1
    for off in range(0, len(data) - 32, 32):
        if data[off:off + 11] == b'EMPTY   TXT':
            data[off + 1] = 0x07
    open(out, 'wb').write(bytes(data))
    return out


# --- checks ----------------------------------------------------------------------------

def check_hashes(img, label, valid_cut=None):
    r = zirore(img, '--report', 'files,deleted', '--json', '--hash', 'md5,sha1,sha256')
    if not check(r.returncode == 0, '%s: --hash exit %d: %s' % (label, r.returncode, r.stderr)):
        return
    check(r.stderr == b'', '%s: nothing on standard error when it is no terminal: %r' % (label, r.stderr))
    doc = json.loads(r.stdout)
    live = inodes(img)
    compared = 0
    for f in doc['files']:
        if f['directory']:
            check(f['hashes'] is None, '%s: %s: a directory has no hashes' % (label, f['long_path']))
            continue
        if '\ufffd' in f['long_path'] or '\x01' in f['long_path']:
            continue  # a name edited to hold what fls shows otherwise
        inode = live.get(f['long_path'])
        if not check(inode is not None, '%s: %s not in fls' % (label, f['long_path'])):
            continue
        data = icat(img, inode)
        if valid_cut and f['long_path'] == valid_cut:
            # Past the valid data length a reader gets zeros; icat gives the clusters' bytes.
            data = data[:1000] + bytes(len(data) - 1000)
        check(f['hashes'] == digests(data), '%s: %s: %s, icat %s' % (label, f['long_path'], f['hashes'], digests(data)))
        compared += 1
    check(compared >= 3, '%s: %d files compared' % (label, compared))
    for d in doc['deleted']:
        # Only a file whose clusters are all still free is hashed.
        if d['state'] not in ('recoverable', '') or d['directory'] or d['size'] == 0:
            check(d['hashes'] is None, '%s: deleted %s hashed' % (label, d['long_path']))
    gone = inodes(img, deleted=True)
    recovered = 0
    for d in doc['deleted']:
        if d['directory'] or not d['hashes']:
            continue
        name = '/'.join(('_' + p[1:]) if p.startswith('?') else p for p in d['long_path'].split('/'))
        inode = gone.get(name)
        if d['hashes'] is None or inode is None:
            continue
        check(d['hashes'] == digests(icat(img, inode)), '%s: deleted %s' % (label, name))
        recovered += 1
    print('%s: %d files, %d deleted files hashed as icat' % (label, compared, recovered))
    return compared, recovered


def on_terminal(img, *args):
    """What the program writes to standard error when it is a terminal (a pty)."""
    master, slave = pty.openpty()
    p = subprocess.Popen([ZIRORE, '--drive', 'A=' + img] + list(args), stdout=subprocess.DEVNULL,
                         stderr=slave, env=ENV)
    os.close(slave)
    seen = b''
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the other side closed
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    return p.wait(), seen


def check_progress(img, label):
    for kind in ('files', 'dfxml'):
        code, seen = on_terminal(img, '--report', kind, '--hash', 'md5')
        lines = [line for line in seen.split(b'\r\n') if line]
        check(code == 0 and len(lines) == 1 and lines[0].startswith(b'\rzirore: ') and
              lines[0].endswith(b' MiB hashed'), '%s: %s: progress on a terminal %r' % (label, kind, seen))
        # The count the last line gives is every file hashed.
        files = int(lines[0].split(b'\r')[-1].split()[1]) if lines else -1
        doc = json.loads(zirore(img, '--report', 'files', '--json').stdout)
        wanted = sum(1 for f in doc['files'] if not f['directory'])
        if kind == 'files':
            check(files == wanted, '%s: progress counts %d files of %d' % (label, files, wanted))
        code, seen = on_terminal(img, '--report', 'files')
        check(code == 0 and seen == b'', '%s: no progress without --hash: %r' % (label, seen))


def fileobjects(root, ours):
    """filename -> its values, leaving out TSK's own entries (., .., $MBR, $FAT1, the folder
    $OrphanFiles but not the orphans in it, the exFAT label entry) that are no file of the
    volume."""
    found = {}
    volume = root.find(NS + 'volume')
    for fo in volume.iter(NS + 'fileobject'):
        name = fo.findtext(NS + 'filename')
        last = name.split('/')[-1]
        if last in ('.', '..') or name.endswith('(Volume Label Entry)'):
            continue
        if fo.findtext(NS + 'name_type') in ('v', 'V'):
            continue
        runs = [(int(b.get('file_offset')), int(b.get('fs_offset')), int(b.get('img_offset')),
                 int(b.get('len'))) for b in fo.iter(NS + 'byte_run')]
        found.setdefault(name, []).append({
            'size': int(fo.findtext(NS + 'filesize')),
            'alloc': fo.find(NS + 'alloc') is not None,
            'type': fo.findtext(NS + 'name_type'),
            'runs': runs,
            'hashes': {h.get('type'): h.text for h in fo.iter(NS + 'hashdigest')},
            'mtime': fo.findtext(NS + 'mtime'),
            'crtime': fo.findtext(NS + 'crtime'),
            'atime': fo.findtext(NS + 'atime'),
        })
    return found, volume


def check_dfxml(img, label, fat, valid_cut=None, local_times=False):
    r = zirore(img, '--report', 'dfxml', '--hash', 'md5,sha1')
    if not check(r.returncode == 0, '%s: dfxml exit %d: %s' % (label, r.returncode, r.stderr)):
        return
    check(r.stderr == b'', '%s: nothing on standard error when it is no terminal: %r' % (label, r.stderr))
    ours_path = os.path.join(WORK, label + '.zirore.xml')
    open(ours_path, 'wb').write(r.stdout)
    lint = subprocess.run(['xmllint', '--noout', ours_path], capture_output=True)
    check(lint.returncode == 0, '%s: xmllint: %s' % (label, lint.stderr.decode(errors='replace')))
    theirs_path = os.path.join(WORK, label + '.fiwalk.xml')
    run(['fiwalk', '-X', theirs_path, img])
    ours, our_volume = fileobjects(ET.parse(ours_path).getroot(), True)
    theirs, their_volume = fileobjects(ET.parse(theirs_path).getroot(), False)
    for tag in ('sector_size', 'block_size', 'ftype_str', 'partition_offset'):
        check(our_volume.findtext(NS + tag) == their_volume.findtext(NS + tag),
              '%s: volume %s %s, fiwalk %s' % (label, tag, our_volume.findtext(NS + tag), their_volume.findtext(NS + tag)))
    check(our_volume.get('offset') == their_volume.get('offset'), '%s: volume offset' % label)
    check(set(ours) == set(theirs), '%s: files %s' % (label, sorted(set(ours) ^ set(theirs))))
    for name in sorted(set(ours) & set(theirs)):
        mine, peer = ours[name], theirs[name]
        check(len(mine) == len(peer), '%s: %s: %d objects, fiwalk %d' % (label, name, len(mine), len(peer)))
        for a, b in zip(sorted(mine, key=lambda o: o['runs']), sorted(peer, key=lambda o: o['runs'])):
            what = '%s: %s' % (label, name)
            check(a['size'] == b['size'], '%s: size %d, fiwalk %d' % (what, a['size'], b['size']))
            check(a['alloc'] == b['alloc'] and a['type'] == b['type'], '%s: alloc/type' % what)
            check(a['runs'] == b['runs'], '%s: runs %s, fiwalk %s' % (what, a['runs'], b['runs']))
            if a['alloc'] and name != valid_cut:
                check(a['hashes'] == b['hashes'], '%s: digests %s, fiwalk %s' % (what, a['hashes'], b['hashes']))
            elif a['hashes']:
                # A deleted file is hashed only when all of it can come back: then as fiwalk.
                check(name == valid_cut or a['hashes'] == b['hashes'], '%s: deleted digests' % what)
            if fat:
                check(a['mtime'] == b['mtime'], '%s: mtime %s, fiwalk %s' % (what, a['mtime'], b['mtime']))
                check(a['atime'] == b['atime'], '%s: atime %s, fiwalk %s' % (what, a['atime'], b['atime']))
                # fiwalk leaves out the hundredths of the creation time.
                check((a['crtime'] or '').split('.')[0] == b['crtime'],
                      '%s: crtime %s, fiwalk %s' % (what, a['crtime'], b['crtime']))
            elif local_times:
                # fiwalk gives exFAT's times to the second, and without their UTC offset.
                for field in ('mtime', 'atime', 'crtime'):
                    check((a[field] or '').split('.')[0] == (b[field] or ''),
                          '%s: %s %s, fiwalk %s' % (what, field, a[field], b[field]))
    return ours


def main():
    for tool in ('mkfs.fat', 'mcopy', 'fls', 'icat', 'fiwalk', 'xmllint'):
        if shutil.which(tool) is None:
            print('hash_oracle.py: %s missing' % tool)
            return 77
    fats = [('fat12', '-F 12 1440'), ('fat16', '-F 16 -s 4 20480'), ('fat32', '-F 32 -s 1 40960')]
    for label, mkfs in fats:
        img = make_fat(label, mkfs)
        _, recovered = check_hashes(img, label)
        check(recovered >= 1, '%s: %d recoverable deleted files compared' % (label, recovered))
        ours = check_dfxml(img, label, True)
        check_progress(img, label)
        check(any(not o['alloc'] for objs in ours.values() for o in objs), '%s: deleted files in the DFXML' % label)
        if label == 'fat16':
            # In a partition 1 MiB into a disk: the image offsets are the file system's plus it.
            disk = os.path.join(WORK, 'partitioned.img')
            with open(disk, 'wb') as f:
                f.truncate(os.path.getsize(img) + (2 << 20))
            subprocess.run(['sfdisk', '-q', disk], input=b'start=2048, type=6\n', check=True,
                           capture_output=True)
            with open(disk, 'r+b') as f, open(img, 'rb') as volume:
                f.seek(1 << 20)
                f.write(volume.read())
            check_dfxml(disk, 'fat16-partitioned', True)
        hostile = fat_hostile(img)
        r = zirore(hostile, '--report', 'dfxml', '--hash', 'md5')
        path = hostile + '.xml'
        open(path, 'wb').write(r.stdout)
        lint = subprocess.run(['xmllint', '--noout', path], capture_output=True)
        check(r.returncode == 0 and lint.returncode == 0, '%s: hostile names: %s' % (label, lint.stderr))
    for name in ('stick512', 'card4k', 'card32k'):
        img = sample(name)
        if img is None:
            print('hash_oracle.py: sample %s missing, exFAT left out' % name)
            continue
        check_hashes(img, name)
        check_dfxml(img, name, False)
        check_progress(img, name)
    # A tree deleted whole, one to three directories deep, that the test fixtures lay.
    made = subprocess.run([os.path.join(os.path.dirname(ZIRORE), 'zirore_exfat_volume'), 'deleted-4K'],
                          capture_output=True, text=True)
    if check(made.returncode == 0, 'the exFAT volume deleted-4K made: %s' % made.stderr):
        img = made.stdout.strip()
        _, recovered = check_hashes(img, 'deleted-4K')
        ours = check_dfxml(img, 'deleted-4K', False, local_times=True)
        deep = (ours or {}).get('old one/two/three/Long name file \u00e9.dat', [{}])[0]
        check(deep.get('alloc') is False and deep.get('hashes'),
              'deleted-4K: a file three deleted directories deep hashed in the DFXML: %s' % deep)
        check(recovered >= 3, 'deleted-4K: %d recoverable deleted files compared' % recovered)
    img = sample('stick512')
    if img is not None:
        edited, name = exfat_edited(img, 'stick512-edited')
        doc = json.loads(zirore(edited, '--report', 'files', '--json').stdout)
        cut = [f['long_path'] for f in doc['files'] if f['long_path'].split('/')[-1] == name]
        check(len(cut) == 1, 'exFAT: the file cut short found: %s' % cut)
        cut = cut[0] if cut else None
        check_hashes(edited, 'stick512-edited', valid_cut=cut)
        # --cat gives the bytes the digests are of: zeros past the valid data length.
        hashed = json.loads(zirore(edited, '--report', 'files', '--json', '--hash', 'sha256').stdout)
        for f in hashed['files']:
            if f['long_path'] == cut:
                cat = zirore(edited, '--cat', '/' + cut)
                check(cat.returncode == 0 and hashlib.sha256(cat.stdout).hexdigest() == f['hashes']['sha256'] and
                      cat.stdout[1000:] == bytes(len(cat.stdout) - 1000) and len(cat.stdout) == f['size'],
                      'exFAT: --cat of the file cut short')
        r = zirore(edited, '--report', 'dfxml', '--hash', 'md5')
        path = edited + '.xml'
        open(path, 'wb').write(r.stdout)
        lint = subprocess.run(['xmllint', '--noout', path], capture_output=True)
        check(r.returncode == 0 and lint.returncode == 0, 'exFAT hostile names: %s' % lint.stderr)
        check(b'\xef\xbf\xbd' in r.stdout, 'exFAT: the lone surrogate as U+FFFD')
    return CHECKS.end()


if __name__ == '__main__':
    sys.exit(main())
