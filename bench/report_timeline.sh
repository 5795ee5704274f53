#!/usr/bin/env bash
# Whole-process benchmark of --report timeline against fls -m / -r, each writing the body file
# of the 32 GiB FAT32 card of make_fat32.sh (aim: at most 0.01 x fls's time), in UTC and in a
# zone with summer time (--timezone Europe/Berlin, fls -z Europe/Berlin).
#
# Usage: bench/report_timeline.sh [ZIRORE]
# Needs hyperfine, dosfstools, mtools and sleuthkit. Writes build/release/bench/report_timeline.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
RESULTS=$ROOT/build/release/bench
export MTOOLS_SKIP_CHECK=1

for tool in hyperfine mkfs.fat mcopy fls; do
  command -v "$tool" >/dev/null || { echo "report_timeline.sh: $tool is not installed" >&2; exit 1; }
done
if [ ! -x "$ZIRORE" ]; then
  (cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release -j3 --target zirore >/dev/null)
fi
mkdir -p "$RESULTS"
CARD=$(bash "$ROOT/tests/fixtures/make_fat32.sh" --cached "$RESULTS" card)
# Both read the image from the page cache.
cat "$CARD" >/dev/null

OUT=$RESULTS/report_timeline.md
{
  echo "## $(basename "$CARD")"
  "$ZIRORE" --drive "A=$CARD" --report timeline | wc -l | awk '{print "timeline lines: " $1}'
  fls -m / -r "$CARD" | wc -l | awk '{print "fls -m lines: " $1}'
} >"$OUT"
hyperfine --warmup 3 --runs 30 -N --export-markdown "$RESULTS/timeline.tmp" \
  -n "zirore --report timeline" "$ZIRORE --drive A=$CARD --report timeline" \
  -n "zirore --report timeline --timezone Europe/Berlin" \
  "$ZIRORE --drive A=$CARD --report timeline --timezone Europe/Berlin" >/dev/null
cat "$RESULTS/timeline.tmp" >>"$OUT"
hyperfine --warmup 1 --runs 3 -N --export-markdown "$RESULTS/timeline.tmp" \
  -n "fls -m / -r" "fls -m / -r $CARD" \
  -n "fls -m / -r -z Europe/Berlin" "fls -m / -r -z Europe/Berlin $CARD" >/dev/null
cat "$RESULTS/timeline.tmp" >>"$OUT"
rm -f "$RESULTS/timeline.tmp"
cat "$OUT"
