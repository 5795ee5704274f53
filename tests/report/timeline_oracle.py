#!/usr/bin/env python3
"""The times of the reports and the timeline against The Sleuth Kit.

  timeline_oracle.py ZIRORE WORKDIR

On mkfs.fat/mtools volumes of FAT12, FAT16 and FAT32 whose files carry set times (the sources
touched first, in winter and in summer; some fields then edited byte by byte: hundredths, access
and creation dates, impossible dates) and on the exFAT samples: `--report timeline` against
`fls -m / -r -z ZONE` in name, size and the four times for UTC and zones with summer time,
`mactime -b` reading it, and the JSON's times against `istat`. Where TSK and the program part on
purpose, the check says how they must differ and reads the stored bytes to know where:
- a creation (or exFAT modification) whose 10 ms units are exactly 100 is one second later than
  TSK gives it (TSK adds the second only above 100);
- a field that is no date (month 0 or 13, day 31 of a 30-day month, hour 24) is 0 here, where
  TSK makes a date of it;
- an exFAT time with a valid UTC offset is that instant whatever --timezone says, where TSK
  reads it as a local time of its zone;
- a time from 2038 on, which TSK gives as 0, and a time a summer-time change shows twice, which
  TSK reads as the one or the other as the C library's last call left it, are checked against
  Python's zoneinfo instead (the first showing; a skipped time read with the offset before).
Exit 0 when every check passed, 1 when one failed, 77 when a tool is missing.
"""
import datetime
import json
import lzma
import os
import re
import shutil
import struct
import subprocess
import sys
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from oracle_checks import Checks  # noqa: E402

ZIRORE, WORK = sys.argv[1], sys.argv[2]
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.environ.get('ZIRORE_EXFAT_SAMPLES',
                         os.path.join(HERE, '..', '..', '..', 'shared', 'samples', 'exfat'))
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', LC_ALL='C.UTF-8')
ZONES = ['UTC', 'Europe/Berlin', 'America/New_York']
# TSK's own entries, no directory entries of the volume (its folder of orphans, not the orphans).
TSK_VIRTUAL = re.compile(r'^/\$(MBR|FAT1|FAT2)(/|$)|^/\$OrphanFiles$| \(Volume Label Entry\)$')

CHECKS = Checks('timeline_oracle.py', ENV)
check = CHECKS.check
EXACT_SEEN = set()  # the volumes where a time at exactly 100 x 10 ms was met



def run(args, **kw):
    """A tool's standard output as text; the script ends when it fails."""
    return CHECKS.run(args, **kw).stdout.decode('utf-8', errors='surrogateescape')


def body(text):
    """A body file as {name: (mode, size, atime, mtime, ctime, crtime)}, TSK's own entries out."""
    lines = {}
    for line in text.splitlines():
        f = line.split('|')
        if len(f) != 11:
            check(False, 'a body line of %d fields: %r' % (len(f), line))
            continue
        if TSK_VIRTUAL.search(f[1]):
            continue
        check(f[1] not in lines, 'one line per name: %s' % f[1])
        lines[f[1]] = (f[3], int(f[6]), int(f[7]), int(f[8]), int(f[9]), int(f[10]))
    return lines


# ---- FAT volumes -------------------------------------------------------------------------

def touch(path, when, access=None):
    subprocess.run(['touch', '-m', '-d', when, path], check=True, env=dict(ENV, TZ='UTC'))
    subprocess.run(['touch', '-a', '-d', access or when, path], check=True, env=dict(ENV, TZ='UTC'))


def make_sources(src):
    os.makedirs(os.path.join(src, 'Summer Photos', 'deep'))
    os.makedirs(os.path.join(src, 'OLD'))
    os.makedirs(os.path.join(src, 'gone'))
    files = {
        'WINTER.TXT': ('2021-01-15 08:30:10', b'winter\n'),
        'summer.txt': ('2022-07-15 13:14:15', b'summer\n' * 100),
        'A long name with spaces.doc': ('2019-03-31 01:59:58', b'x' * 5000),
        'dst-gap.txt': ('2019-03-31 02:30:00', b'gap\n'),
        'dst-twice.txt': ('2019-10-27 02:30:00', b'twice\n'),
        'Summer Photos/IMG_0001.JPG': ('2023-08-01 23:59:59', b'\xff\xd8' * 3000),
        'Summer Photos/deep/note.txt': ('1980-01-01 00:00:00', b'old\n'),
        'OLD/READONLY.TXT': ('2099-12-31 23:59:58', b'ro\n'),
        'OLD/edited.bin': ('2000-02-29 12:00:00', b'e' * 700),
        'OLD/nodate.bin': ('2010-05-05 05:05:05', b'n'),
        'OLD/badmonth.bin': ('2010-06-06 06:06:06', b'b'),
        'doomed.txt': ('2020-02-02 02:02:02', b'doomed\n' * 50),
        'gone/inside.txt': ('2018-04-04 04:04:04', b'inside\n'),
        'gone/Also inside.txt': ('2018-05-05 05:05:05', b'also\n'),
    }
    for name, (when, data) in files.items():
        path = os.path.join(src, name)
        with open(path, 'wb') as f:
            f.write(data)
        touch(path, when, '2024-03-01 00:00:00')
    for d, when in [('Summer Photos/deep', '2023-08-02 10:00:00'), ('Summer Photos', '2023-08-03 11:00:00'),
                    ('OLD', '1999-12-31 23:00:00'), ('gone', '2018-06-06 06:00:00')]:
        touch(os.path.join(src, d), when)


# The stored times TSK cannot give: past 2037, and shown twice in Berlin (mtools sets the
# creation to the last write and the access date to its day).
CIVIL = {
    'READONLY.TXT': {'atime': (2099, 12, 31), 'mtime': (2099, 12, 31, 23, 59, 58),
                     'crtime': (2099, 12, 31, 23, 59, 58)},
    'dst-twice.txt': {'mtime': (2019, 10, 27, 2, 30, 0), 'crtime': (2019, 10, 27, 2, 30, 0)},
}


def dir_entries(img):
    """Every 32-byte slot of the image whose 11-byte name field is an 8.3 name we wrote."""
    return open(img, 'rb').read()


def short_slot(data, name83):
    at = data.find(name83)
    while at >= 0 and at % 32 != 0:
        at = data.find(name83, at + 1)
    assert at >= 0, name83
    return at


def pack_date(y, m, d):
    return (y - 1980) << 9 | m << 5 | d


def pack_time(h, mi, s):
    return h << 11 | mi << 5 | s // 2


def make_fat(kind, img):
    src = os.path.join(WORK, 'src-' + kind)
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    make_sources(src)
    size_kib, args = {'FAT12': (1440, ['-F', '12']), 'FAT16': (16384, ['-F', '16']),
                      'FAT32': (40000, ['-F', '32', '-s', '1'])}[kind]
    if os.path.exists(img):
        os.remove(img)
    run(['mkfs.fat', '-C', '-n', 'TIMES', '-i', '12345678'] + args + [img, str(size_kib)])
    for name in sorted(os.listdir(src)):
        run(['mcopy', '-i', img, '-s', '-m', os.path.join(src, name), '::/'])
    run(['mattrib', '-i', img, '+r', '::/OLD/READONLY.TXT'])
    # Hundredths, dates of creation and access apart from the last write, and fields that are no
    # date, edited where mtools left them.
    data = bytearray(open(img, 'rb').read())
    edits = {
        b'WINTER  TXT': dict(tenths=45, cdate=pack_date(2020, 12, 24), ctime=pack_time(18, 0, 0),
                             adate=pack_date(2021, 2, 1)),
        b'SUMMER  TXT': dict(tenths=145, cdate=pack_date(2022, 6, 30), ctime=pack_time(9, 9, 8)),
        b'EDITED  BIN': dict(tenths=100, cdate=pack_date(2000, 2, 29), ctime=pack_time(11, 59, 58)),
        b'NODATE  BIN': dict(tenths=0, cdate=0, ctime=0, adate=0),
        b'BADMONTHBIN': dict(tenths=199, cdate=pack_date(2010, 13, 6), ctime=pack_time(24, 0, 0),
                             adate=pack_date(2010, 4, 31), mdate=pack_date(2010, 0, 6)),
    }
    for name, e in edits.items():
        at = short_slot(data, name)
        if 'tenths' in e:
            data[at + 13] = e['tenths']
        if 'ctime' in e:
            struct.pack_into('<H', data, at + 14, e['ctime'])
        if 'cdate' in e:
            struct.pack_into('<H', data, at + 16, e['cdate'])
        if 'adate' in e:
            struct.pack_into('<H', data, at + 18, e['adate'])
        if 'mdate' in e:
            struct.pack_into('<H', data, at + 24, e['mdate'])
    open(img, 'wb').write(data)
    run(['mdel', '-i', img, '::/doomed.txt'])
    run(['mdeltree', '-i', img, '::/gone'])
    # The stored creation hundredths by file name, for TSK's second at exactly 100.
    return {'WINTER.TXT': 45, 'summer.txt': 145, 'edited.bin': 100, 'badmonth.bin': 199}


# ---- the comparisons ---------------------------------------------------------------------

def compare(label, ours, tsk, exact_seconds, no_date, civil=lambda n, f: None,
            fields=('size', 'atime', 'mtime', 'ctime', 'crtime')):
    """ours, tsk: body dicts. exact_seconds(name, field) -> True when the stored 10 ms units of
    that time are exactly 100; no_date(name, field) -> True when the field is no date;
    civil(name, field) -> the seconds zoneinfo gives the stored time, where TSK cannot say."""
    check(set(ours) == set(tsk), '%s: the same names (only ours: %s; only fls: %s)' %
          (label, sorted(set(ours) - set(tsk))[:5], sorted(set(tsk) - set(ours))[:5]))
    index = {'size': 1, 'atime': 2, 'mtime': 3, 'ctime': 4, 'crtime': 5}
    for name in sorted(set(ours) & set(tsk)):
        for field in fields:
            o, t = ours[name][index[field]], tsk[name][index[field]]
            want = civil(name, field)
            if want is not None:
                check(o == want, '%s: %s %s: %d, zoneinfo %d (fls %d)' % (label, name, field, o, want, t))
                check(t in (0, want - 3600, want, want + 3600),
                      '%s: %s %s: fls %d is 0 or an hour from %d' % (label, name, field, t, want))
            elif no_date(name, field):
                check(o == 0, '%s: %s %s is no date: 0, not %d (fls %d)' % (label, name, field, o, t))
            elif exact_seconds(name, field):
                EXACT_SEEN.add(label.split()[0])
                check(o == t + 1 and t % 2 == 0,
                      '%s: %s %s at 100 x 10 ms: %d, fls %d + 1' % (label, name, field, o, t))
            else:
                check(o == t, '%s: %s %s: %d, fls %d' % (label, name, field, o, t))


def zirore(img, *args, env=None):
    return run([ZIRORE, img] + list(args), env=env or ENV)


def mactime_reads(label, text, zone):
    path = os.path.join(WORK, 'ours.body')
    with open(path, 'w', encoding='utf-8', errors='surrogateescape') as f:
        f.write(text)
    out = run(['mactime', '-b', path, '-z', zone, '-d'])
    rows = [line for line in out.splitlines()[1:] if line.strip()]
    timed = sum(1 for line in text.splitlines() if any(int(x) for x in line.split('|')[7:11]))
    check(len(rows) >= timed, '%s: mactime -b reads every timed line (%d rows, %d lines)' %
          (label, len(rows), timed))


def istat_times(img, inode, zone='UTC'):
    out = run(['istat', '-z', zone, img, str(inode)])
    times = {}
    for key, field in (('Written', 'modified'), ('Accessed', 'accessed'), ('Created', 'created')):
        m = re.search(r'^%s:\s+(\S+) (\S+)' % key, out, re.M)
        times[field] = None if not m or m.group(1).startswith('0000') else (m.group(1), m.group(2))
    return times


def fat_checks(kind):
    img = os.path.join(WORK, kind + '.img')
    hundredths = make_fat(kind, img)
    def exact(name, field):
        return field == 'crtime' and hundredths.get(os.path.basename(name).replace(' (deleted)', '')) == 100
    def no_date(name, field):
        base = os.path.basename(name)
        return (base == 'badmonth.bin' and field in ('atime', 'mtime', 'crtime')) or \
            (base == 'nodate.bin' and field in ('atime', 'crtime'))
    for zone in ZONES:
        def civil(name, field, zone=zone):
            when = CIVIL.get(os.path.basename(name), {}).get(field)
            if when is None:
                return None
            return int(datetime.datetime(*when, tzinfo=zoneinfo.ZoneInfo(zone)).timestamp())
        ours_text = zirore(img, '--report', 'timeline', '--timezone', zone)
        ours = body(ours_text)
        tsk = body(run(['fls', '-m', '/', '-r', '-z', zone, img]))
        compare('%s %s' % (kind, zone), ours, tsk, exact, no_date, civil)
        # TSK writes a read-only entry as neither readable nor writable; here it is readable.
        for name in ours:
            if name.endswith('READONLY.TXT'):
                check(ours[name][0] == 'r/rr-xr-xr-x', '%s: %s is read-only' % (kind, name))
                continue
            check(ours[name][0] == tsk[name][0] if name in tsk else True,
                  '%s %s: %s mode %s, fls %s' % (kind, zone, name, ours[name][0], tsk.get(name, ('',))[0]))
        mactime_reads('%s %s' % (kind, zone), ours_text, zone)
    check(any(n.endswith(' (deleted)') and '/_one/' in n for n in ours),
          '%s: the deleted directory\'s entries are in the timeline' % kind)
    # The JSON's times as stored, against istat (which reads them as UTC wall-clock times).
    doc = json.loads(zirore(img, '--report', 'files,deleted', '--json'))
    inodes = {}
    for line in run(['fls', '-r', '-p', img]).splitlines():
        m = re.match(r'^\S+ (\* )?(\d+)(?:\(realloc\))?:\t(.*)$', line)
        if m:
            inodes[(m.group(3), bool(m.group(1)))] = int(m.group(2))
    for item in doc['files'] + doc['deleted']:
        deleted = item in doc['deleted']
        # fls gives a deleted 8.3 name's lost first character as "_".
        name = item['long_path']
        if deleted:
            name = '/'.join('_' + p[1:] if p.startswith('?') else p for p in name.split('/'))
        inode = inodes.get((name, deleted))
        if not check(inode is not None, '%s: fls names %s' % (kind, name)):
            continue
        tsk = istat_times(img, inode)
        base = os.path.basename(name)
        for field in ('created', 'modified', 'accessed'):
            ours = item[field]
            if base == 'badmonth.bin' or (base == 'nodate.bin' and field != 'modified'):
                check(ours is None, '%s: %s %s is null, not %s' % (kind, name, field, ours))
                continue
            if base == 'READONLY.TXT':
                want = '2099-12-31' if field == 'accessed' else \
                    '2099-12-31T23:59:58' + ('.00' if field == 'created' else '')
                check(ours == want, '%s: %s %s %s, not %s' % (kind, name, field, ours, want))
                continue
            if tsk[field] is None:
                check(ours is None, '%s: %s %s: %s, istat none' % (kind, name, field, ours))
                continue
            date, clock = tsk[field]
            if field == 'accessed':
                check(ours == date, '%s: %s accessed %s, istat %s' % (kind, name, ours, date))
                continue
            want = date + 'T' + clock
            if field == 'created':
                # istat gives the hundredths as nanoseconds, and the second at 100 one too early.
                whole, _, fraction = clock.partition('.')
                cs = hundredths.get(base, 0)
                if cs == 100:
                    h, mi, s = whole.split(':')
                    whole = '%s:%s:%02d' % (h, mi, int(s) + 1)
                want = date + 'T' + whole + '.%02d' % (cs % 100)
            check(ours == want, '%s: %s %s %s, istat %s' % (kind, name, field, ours, want))


# ---- exFAT -------------------------------------------------------------------------------

def exfat_checks(sample, img=None, offsets=True):
    """`offsets`: every time carries a UTC offset (a driver wrote it), so the zone changes
    nothing; else the times are local, read in each zone as fls -z reads them."""
    if img is None:
        img = os.path.join(WORK, sample + '.img')
        with lzma.open(os.path.join(SAMPLES, sample + '.img.xz')) as f, open(img, 'wb') as out:
            shutil.copyfileobj(f, out)
    # The exFAT samples' times carry 10 ms units. The JSON writes a time whose units are exactly
    # 100 as an odd second with ".00"; where the timeline is a second past fls, the JSON must
    # say so and fls's second must be even (stored, with nothing added).
    doc = json.loads(zirore(img, '--report', 'files,deleted', '--json'))
    stored = {}
    for item in doc['files'] + doc['deleted']:
        name = '/' + item['long_path'] + (' (deleted)' if item in doc['deleted'] else '')
        stored[name] = {'crtime': item['created'], 'mtime': item['modified']}
        check(not offsets or all(item[f] is None or item[f][-6:] == '+00:00' for f in ('created', 'modified', 'accessed')),
              '%s: %s carries its offset +00:00' % (sample, name))

    def exact(name, field):
        time = stored.get(name, {}).get(field)
        return bool(time) and int(time[17:19]) % 2 == 1 and time[19:22] == '.00'
    first = None
    for zone in ZONES:
        if zone == 'UTC' or not offsets:
            tsk = body(run(['fls', '-m', '/', '-r', '-z', zone, img]))
        text = zirore(img, '--report', 'timeline', '--timezone', zone)
        ours = body(text)
        compare('%s %s' % (sample, zone), ours, tsk, exact, lambda n, f: False)
        check(not offsets or first is None or ours == first, '%s: times with a UTC offset do not depend on --timezone (%s)' % (sample, zone))
        first = first or ours
        mactime_reads('%s %s' % (sample, zone), text, zone)


def main():
    for tool in ('mkfs.fat', 'mcopy', 'mdeltree', 'mattrib', 'fls', 'istat', 'mactime'):
        if shutil.which(tool) is None:
            print('timeline_oracle.py: %s is not installed' % tool)
            return 77
    os.makedirs(WORK, exist_ok=True)
    for kind in ('FAT12', 'FAT16', 'FAT32'):
        fat_checks(kind)
    for sample in ('stick512', 'card4k', 'card32k'):
        if os.path.exists(os.path.join(SAMPLES, sample + '.img.xz')):
            exfat_checks(sample)
        else:
            check(False, 'the exFAT sample %s is there' % sample)
    # A tree deleted whole, one to three directories deep, that the test fixtures lay.
    made = subprocess.run([os.path.join(os.path.dirname(ZIRORE), 'zirore_exfat_volume'), 'deleted-4K'],
                          capture_output=True, text=True)
    if check(made.returncode == 0, 'the exFAT volume deleted-4K made: %s' % made.stderr):
        img = made.stdout.strip()
        exfat_checks('deleted-4K', img, offsets=False)
        ours = body(zirore(img, '--report', 'timeline'))
        check('/old one/two/three/still in use.txt (deleted)' in ours,
              'deleted-4K: the entries three deleted directories deep are in the timeline')
    check({'FAT12', 'FAT16', 'FAT32', 'stick512', 'card4k', 'card32k'} <= EXACT_SEEN,
          'a time at exactly 100 x 10 ms met on every volume (%s)' % sorted(EXACT_SEEN))
    return CHECKS.end()


sys.exit(main())
