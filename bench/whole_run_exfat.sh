#!/usr/bin/env bash
# Whole-run benchmarks on exFAT: the volume of bench/exfat_volume.sh (a sparse 128 GiB card of
# 128 KiB clusters, 1,048,536 clusters, 2,000 files):
#   1. zirore reading it, drawing its map and leaving, against fsck.exfat -n reading it; the aim
#      is no slower;
#   2. each map key, as the difference between a run that presses it 20 times and one that does
#      not; the aim is 16 ms a key or less;
#   3. the peak resident size of the run against the FAT's and the bitmap's bytes plus 16 MiB.
#
# Usage: bench/whole_run_exfat.sh [BUILD_DIR] (default build/release). Needs hyperfine,
# exfatprogs and GNU time. Writes its tables to BUILD_DIR/bench/whole_run_exfat.md.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/release}
ZIRORE=$BUILD/zirore
for tool in hyperfine mkfs.exfat fsck.exfat; do
  command -v "$tool" >/dev/null || { echo "whole_run_exfat.sh: $tool is not installed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "whole_run_exfat.sh: GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
CARD=$(bash "$ROOT/bench/exfat_volume.sh" "$BUILD")
OUT=$BUILD/bench/whole_run_exfat.md
: >"$OUT"
"$ZIRORE" --headless "$CARD" --keys q >/dev/null ||
  { echo "whole_run_exfat.sh: zirore failed on $CARD" >&2; exit 1; }

echo "## The card ($(basename "$CARD"))" >>"$OUT"
fsck.exfat -n "$CARD" | tail -n 1 >>"$OUT"
hyperfine -N --warmup 3 --min-runs 20 --export-markdown "$BUILD/bench/exfat_card.md" \
  -n zirore "$ZIRORE --headless $CARD --keys q" -n fsck.exfat "fsck.exfat -n $CARD"
cat "$BUILD/bench/exfat_card.md" >>"$OUT"

# Keys: 20 presses of each, as bench/whole_run_fat32.sh presses them on its card. The card
# opens at k = 4; after a + (k = 2) PgDn, PgUp, End and Home have two screens to go between.
echo >>"$OUT"
echo "## Keys on the card: milliseconds a key (20 presses against none)" >>"$OUT"
echo >>"$OUT"
echo "| key | ms |" >>"$OUT"
echo "|:---|---:|" >>"$OUT"
KEYS_BEFORE="$ZIRORE --headless $CARD --keys"
KEYS_AFTER=""
source "$ROOT/bench/key_presses.sh"
card_keys "" U F B L A D S H W G R E M "- +" Right Down "2 1" Enter "?" F1
card_keys "+ " "PgDn PgUp" "End Home"

# The FAT's bytes (its length in sectors at byte 84) and the bitmap's (a bit a cluster).
shift_bytes=$(od -An -tu1 -j 108 -N 1 "$CARD" | tr -d ' ')
fat_sectors=$(od -An --endian=little -tu4 -j 84 -N 4 "$CARD" | tr -d ' ')
clusters=$(od -An --endian=little -tu4 -j 92 -N 4 "$CARD" | tr -d ' ')
fat_bytes=$((fat_sectors << shift_bytes))
bitmap_bytes=$(((clusters + 7) / 8))
limit_kb=$(((fat_bytes + bitmap_bytes + 16 * 1024 * 1024) / 1024))
rss_kb=$(/usr/bin/time -f %M "$ZIRORE" --headless "$CARD" --keys q 2>&1 >/dev/null | tail -n 1)
{
  echo
  echo "FAT bytes: $fat_bytes; bitmap bytes: $bitmap_bytes; peak resident size: ${rss_kb} KiB;" \
    "limit FAT + bitmap + 16 MiB: ${limit_kb} KiB"
} >>"$OUT"
cat "$OUT"
