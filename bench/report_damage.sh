#!/usr/bin/env bash
# Whole-process benchmark of --report damage against fsck.fat -n, each on the same image: the
# full FAT16 volume of whole_run.sh and the 32 GiB FAT32 card of make_fat32.sh (aim: at most
# 0.5 x fsck.fat's time). --report damage reads every FAT copy, the tree and the chains, as
# fsck.fat does; a map run reads one FAT copy, so the run without the report is shown beside.
#
# Usage: bench/report_damage.sh [ZIRORE]
# Needs hyperfine, dosfstools and mtools. Writes build/release/bench/report_damage.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
RESULTS=$ROOT/build/release/bench
BIG=$RESULTS/BIG.img
export MTOOLS_SKIP_CHECK=1

for tool in hyperfine mkfs.fat fsck.fat mcopy mmd python3; do
  command -v "$tool" >/dev/null || { echo "report_damage.sh: $tool is not installed" >&2; exit 1; }
done
if [ ! -x "$ZIRORE" ]; then
  (cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release -j6 --target zirore >/dev/null)
fi
mkdir -p "$RESULTS"
[ -f "$BIG" ] || bash "$ROOT/bench/whole_run.sh" "$ZIRORE" "$BIG" >/dev/null
CARD=$(bash "$ROOT/tests/fixtures/make_fat32.sh" --cached "$RESULTS" card)

OUT=$RESULTS/report_damage.md
: >"$OUT"
for image in "$BIG" "$CARD"; do
  # Both read the image from the page cache.
  cat "$image" >/dev/null
  echo "## $(basename "$image")" >>"$OUT"
  "$ZIRORE" --drive "A=$image" --report damage | wc -l | awk '{print "damage lines: " $1}' >>"$OUT"
  hyperfine --warmup 3 --runs 30 -N --ignore-failure --export-markdown "$RESULTS/damage.tmp" \
    -n "zirore --report damage" "$ZIRORE --drive A=$image --report damage" \
    -n "zirore --report summary" "$ZIRORE --drive A=$image --report summary" \
    -n "fsck.fat -n" "fsck.fat -n $image" >/dev/null
  cat "$RESULTS/damage.tmp" >>"$OUT"
  echo >>"$OUT"
done
rm -f "$RESULTS/damage.tmp"
cat "$OUT"
