#!/usr/bin/env bash
# A damaged FAT16 volume whose 1,024 root entries all start along one chain of 63,439 clusters,
# each sharing its whole chain with the entries before it: every answer that names the shared
# clusters, their owners or each entry's chain facts comes out as the layout says, within a
# few times the program's own size in memory. Walking each entry's shared chain in full holds
# hundreds of megabytes here.
ZIRORE=$(realpath "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/window_lib.sh"
need_tools python3 mkfs.fat
cd "$WORK" || fail "no scratch directory"
read -r first length step < <(python3 "$HERE/../fixtures/make_joined_chain.py" joined.img 1024) ||
  fail "could not make the volume"
last=$((first + length - 1))

# The sanitizer's runtime reserves terabytes of address space: no limit on it.
limit=200000
ldd "$ZIRORE" 2>/dev/null | grep -q libasan && limit=unlimited
(ulimit -v "$limit"
  "$ZIRORE" joined.img --report summary,files,fragmented,cross-links --owner "$first" \
    --owner "$last" --json >answer.json 2>answer.err) || fail "exit code $?: $(head -c 200 answer.err)"

python3 - "$first" "$length" "$step" <<'PY' || fail "the answers differ from the layout"
import json, sys
first, length, step = map(int, sys.argv[1:])
doc = json.load(open('answer.json'))
entries = 1024
name = lambda i: '\\F%07d.DAT' % i
problems = []
def check(ok, what):
    if not ok and len(problems) < 10:
        problems.append(what)
check(doc['summary']['cross_linked'] == length - step, 'cross_linked %s' % doc['summary']['cross_linked'])
check(doc['summary']['fragmented_files'] == 0, 'fragmented files')
files = doc['files']
check(len(files) == entries, '%d files' % len(files))
for i, f in enumerate(files):
    tail = length - i * step
    check(f['path'] == name(i) and f['clusters'] == tail and f['fragments'] == 1 and
          f['cross_linked'] and not f['reverse'] and
          [(e['cluster'], e['clusters']) for e in f['extents']] == [(first + i * step, tail)],
          'file %s' % {k: f[k] for k in ('path', 'clusters', 'fragments', 'cross_linked')})
check(doc['fragmented'] == [], 'fragmented entries')
links = doc['cross-links']
check(len(links) == entries - 1, '%d cross-links' % len(links))
for i, x in enumerate(links, 1):
    count = step if i < entries - 1 else length - i * step
    check(x['first_cluster'] == first + i * step and x['clusters'] == count and
          x['owners'] == [name(j) for j in range(i + 1)],
          'cross-link %d: %s %s, %d owners' % (i, x['first_cluster'], x['clusters'], len(x['owners'])))
alone, shared = doc['owners']
check(alone['owners'] == [name(0)] and not alone['cross_linked'] and alone['index'] == 0, 'owner of the first')
check(shared['owners'] == [name(i) for i in range(entries)] and shared['cross_linked'] and
      shared['long_paths'] == [name(i)[1:] for i in range(entries)] and shared['owner'] == name(0) and
      shared['index'] == length - 1, 'owners of the last')
if problems:
    print('\n'.join(problems))
    sys.exit(1)
PY
echo "entries along one chain: ok"
