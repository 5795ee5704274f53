#!/usr/bin/env bash
# Whole-process benchmarks of the reports against their peers, each pair on the same image:
#   --owner of the worst cluster    against  ifind -d of its sector      (aim: at most 0.2 x)
#   --report files --json           against  fls -r -p                   (aim: at most 0.2 x)
#   --report lost                   against  fsck.fat -n                 (aim: at most 0.5 x)
# on the full FAT16 volume of whole_run.sh, and --export-map of a FAT32 card of over a million
# clusters (aim: under a second). A million-entry volume shows that --report files --json
# streams: its peak memory is the summary's (no second copy of the tree).
#
# Usage: bench/report_run.sh [ZIRORE]
# Needs hyperfine, dosfstools, mtools and sleuthkit. Writes build/release/bench/report_run.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
RESULTS=$ROOT/build/release/bench
BIG=$RESULTS/BIG.img
CARD=$RESULTS/CARD32.img
MANY=$RESULTS/MANY.img
export MTOOLS_SKIP_CHECK=1

for tool in hyperfine mkfs.fat fsck.fat mcopy mmd fls ifind python3; do
  command -v "$tool" >/dev/null || { echo "report_run.sh: $tool is not installed" >&2; exit 1; }
done
if [ ! -x "$ZIRORE" ]; then
  (cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release -j8 --target zirore >/dev/null)
fi
mkdir -p "$RESULTS"
# The full FAT16 volume is whole_run.sh's (it makes it when missing).
[ -f "$BIG" ] || bash "$ROOT/bench/whole_run.sh" "$ZIRORE" "$BIG" >/dev/null
if [ ! -f "$CARD" ]; then
  echo "Making $CARD..." >&2
  rm -f "$CARD"
  truncate -s 560M "$CARD"
  mkfs.fat -F 32 -s 1 -n CARD "$CARD" >/dev/null
  work=$(mktemp -d)
  mmd -i "$CARD" ::DCIM
  for i in $(seq 1 40); do head -c $((i * 150000)) /dev/urandom >"$work/IMG$i.JPG"; done
  mcopy -i "$CARD" "$work"/*.JPG ::DCIM/
  rm -rf "$work"
fi
[ -f "$MANY" ] || python3 "$ROOT/bench/make_many_entries.py" "$MANY"

# The worst clusters: the last cluster of the entry that comes last in the tree, and one that
# no entry owns (ifind then searches everything).
read -r owned free < <("$ZIRORE" --drive "A=$BIG" --report files,bad --json | python3 -c '
import json, sys
doc = json.load(sys.stdin)
chains = [f["extents"] for f in doc["files"] if f["extents"]]
last = chains[-1][-1]
owned = last["cluster"] + last["clusters"] - 1
used = set(c for f in doc["files"] for e in f["extents"] for c in range(e["cluster"], e["cluster"] + e["clusters"]))
free = next(c for c in range(doc["volume"]["last_cluster"], 1, -1) if c not in used)
print(owned, free)')
sector() { "$ZIRORE" --drive "A=$BIG" --owner "$1" --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["owners"][0]["sector"])'; }
owned_sector=$(sector "$owned")
free_sector=$(sector "$free")

out=$RESULTS/report_run.md
: >"$out"
bench() {
  hyperfine -N --warmup 3 --min-runs 20 --export-markdown "$RESULTS/part.md" "$@" >&2
  cat "$RESULTS/part.md" >>"$out"
  echo >>"$out"
}
bench -n "zirore --owner $owned (last entry's last cluster)" "$ZIRORE --drive A=$BIG --owner $owned" \
  -n "ifind -d $owned_sector" "ifind -d $owned_sector $BIG"
bench -n "zirore --owner $free (owned by nothing)" "$ZIRORE --drive A=$BIG --owner $free" \
  -n "ifind -d $free_sector" "ifind -d $free_sector $BIG"
bench -n "zirore --report files --json" "$ZIRORE --drive A=$BIG --report files --json" \
  -n "fls -r -p" "fls -r -p $BIG"
bench -n "zirore --report lost" "$ZIRORE --drive A=$BIG --report lost" \
  -n "fsck.fat -n" "fsck.fat -n $BIG"
bench -n "zirore --export-map (FAT32, $("$ZIRORE" --drive "A=$CARD" --report summary | awk '$1=="clusters"{print $2}') clusters)" \
  "$ZIRORE --drive A=$CARD --export-map $RESULTS/card.png"
bench -n "zirore --report files --json (1,000,500 entries)" "$ZIRORE --drive A=$MANY --report files --json" \
  -n "fls -r -p (1,000,500 entries)" "fls -r -p $MANY"

# Streaming: the first item arrives at once, and the whole answer needs no more memory than
# reading the volume for the summary does.
{
  echo "| run on 1,000,500 entries | peak RSS |"
  echo "|:---|---:|"
  for kind in summary files; do
    rss=$( { /usr/bin/time -f %M "$ZIRORE" --drive "A=$MANY" --report "$kind" --json >/dev/null; } 2>&1)
    echo "| --report $kind --json | $rss KB |"
  done
  first=$(python3 -c '
import subprocess, sys, time
t = time.monotonic()
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE)
p.stdout.read(1000)
first = time.monotonic() - t
p.stdout.read()
p.wait()
print("%.0f ms to the first 1000 bytes, %.0f ms in all" % (first * 1000, (time.monotonic() - t) * 1000))' \
    "$ZIRORE" --drive "A=$MANY" --report files --json)
  echo
  echo "--report files --json on 1,000,500 entries: $first"
} >>"$out"
rm -f "$RESULTS/part.md"
cat "$out"
