#!/usr/bin/env bash
# Where the work grows with the entries: the whole headless run against the minimal C walker
# (bench/minimal_map.c) and --report summary against sleuthkit's fsstat, on the volumes of
# bench/make_many_entries.py: the million-entry tree (FAT16 and FAT32, its files stored in
# name order and out of it) and a hundred thousand files in one directory; then the full FAT16
# volume of whole_run.sh (BIG.img) against the walker. Beside fsstat, the walker reading every
# directory by pread and through a mapping (minimal_map -m): what any summary that reads every
# entry costs at least; beside the BIG.img run, the program's start alone (zirore --version).
#
# Usage: bench/many_entries.sh [ZIRORE]
# Needs hyperfine, dosfstools, sleuthkit, python3 and cc. Writes build/release/bench/many_entries.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
RESULTS=$ROOT/build/release/bench
for tool in hyperfine mkfs.fat fsstat python3 cc; do
  command -v "$tool" >/dev/null || { echo "many_entries.sh: $tool is not installed" >&2; exit 1; }
done
if [ ! -x "$ZIRORE" ]; then
  (cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release -j4 --target zirore >/dev/null)
fi
mkdir -p "$RESULTS"
MINIMAL=$RESULTS/minimal_map
cc -O2 -o "$MINIMAL" "$ROOT/bench/minimal_map.c"

# name: the options of make_many_entries.py
declare -A volumes=(
  [MANY]=""
  [MANY32]="--fat 32"
  [MANY32_SHUFFLED]="--fat 32 --shuffled"
  [FLAT16_SHUFFLED]="--flat --shuffled"
  [FLAT32_SHUFFLED]="--fat 32 --flat --shuffled"
)
out=$RESULTS/many_entries.md
: >"$out"
# The medians of a hyperfine JSON export, the first command's against each: a run now and then
# slowed many times by the kernel (compaction for huge pages) moves a mean, not a median.
medians() {
  python3 - "$1" <<'PY' >>"$out"
import json, statistics, sys
results = json.load(open(sys.argv[1]))['results']
first = statistics.median(results[0]['times'])
for r in results:
    m = statistics.median(r['times'])
    print(f"median {r['command']}: {m * 1000:.2f} ms; {results[0]['command']} takes {first / m:.2f}x it")
PY
  echo >>"$out"
}
for name in MANY MANY32 MANY32_SHUFFLED FLAT16_SHUFFLED FLAT32_SHUFFLED; do
  image=$RESULTS/$name.img
  # shellcheck disable=SC2086
  [ -f "$image" ] || python3 "$ROOT/bench/make_many_entries.py" ${volumes[$name]} "$image"
  echo "## $name.img" >>"$out"
  hyperfine -N --warmup 3 --min-runs 20 --export-markdown "$RESULTS/$name.run.md" \
    --export-json "$RESULTS/$name.run.json" \
    -n zirore "$ZIRORE --headless --drive A=$image --keys q A:" \
    -n minimal_map "$MINIMAL $image" >/dev/null
  hyperfine -N --warmup 3 --min-runs 20 --export-markdown "$RESULTS/$name.summary.md" \
    --export-json "$RESULTS/$name.summary.json" \
    -n "zirore --report summary" "$ZIRORE --drive A=$image --report summary" \
    -n fsstat "fsstat $image" \
    -n minimal_map "$MINIMAL $image" \
    -n "minimal_map -m" "$MINIMAL -m $image" >/dev/null
  cat "$RESULTS/$name.run.md" >>"$out"
  medians "$RESULTS/$name.run.json"
  cat "$RESULTS/$name.summary.md" >>"$out"
  medians "$RESULTS/$name.summary.json"
done
BIG=$RESULTS/BIG.img
[ -f "$BIG" ] || bash "$ROOT/bench/whole_run.sh" "$ZIRORE" "$BIG" >/dev/null
echo "## BIG.img" >>"$out"
hyperfine -N --warmup 5 --min-runs 30 --export-markdown "$RESULTS/BIG.run.md" \
  --export-json "$RESULTS/BIG.run.json" \
  -n zirore "$ZIRORE --headless --drive A=$BIG --keys q A:" \
  -n minimal_map "$MINIMAL $BIG" \
  -n "zirore --version" "$ZIRORE --version" >/dev/null
cat "$RESULTS/BIG.run.md" >>"$out"
medians "$RESULTS/BIG.run.json"
cat "$out"
