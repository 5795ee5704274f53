#!/usr/bin/env bash
# Whole-run benchmarks on FAT32, beside whole_run.sh:
#   1. a 32 GiB card of 32 KiB clusters (about a million clusters, thousands of files, some in
#      pieces, lost and bad clusters): zirore reading it, drawing its map and leaving, against
#      fsck.fat -n reading it; the aim is a tenth of fsck.fat's time or less;
#   2. each map key on that card, as the difference between a run that presses it 20 times and
#      one that does not; the aim is 16 ms a key or less;
#   3. a 1 TiB volume of 32 KiB clusters (about 32 million clusters): the whole run against
#      reading the bytes of its FAT with cat; the aim is twice cat's time or less, and a peak
#      resident size of at most 1.25 times the FAT's bytes plus 16 MiB; then each command
#      pressed once there, its whole run's time and peak resident size against the same limit;
#   4. there too, each answer from the shell (bench/report_huge.sh) against the same limit.
#
# Usage: bench/whole_run_fat32.sh [ZIRORE]
#   ZIRORE  the program (default: build/release/zirore, built when missing)
# The volumes are sparse files made by tests/fixtures/make_fat32.sh under
# build/release/bench/ (about 130 MB and 300 MB of disk). Needs hyperfine, dosfstools, mtools
# and GNU time. Writes its tables to build/release/bench/whole_run_fat32.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
RESULTS=$ROOT/build/release/bench
MAKER=$ROOT/tests/fixtures/make_fat32.sh

for tool in hyperfine mkfs.fat fsck.fat mcopy mmd mdel flock; do
  command -v "$tool" >/dev/null || { echo "whole_run_fat32.sh: $tool is not installed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "whole_run_fat32.sh: GNU time (/usr/bin/time) is not installed" >&2; exit 1; }

if [ ! -x "$ZIRORE" ]; then
  echo "Building the release program..." >&2
  (cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release -j8 --target zirore >/dev/null)
fi

mkdir -p "$RESULTS"
CARD=$(bash "$MAKER" --cached "$RESULTS" card)
HUGE=$(bash "$MAKER" --cached "$RESULTS" huge)
OUT=$RESULTS/whole_run_fat32.md
: >"$OUT"

run() { "$ZIRORE" --headless --drive "A=$1" --keys "$2" A: >/dev/null; }

# The program must really read each volume: exit code 0 and the exit banner.
for image in "$CARD" "$HUGE"; do
  run "$image" q || { echo "whole_run_fat32.sh: zirore failed on $image" >&2; exit 1; }
done

echo "## The card ($(basename "$CARD"))" >>"$OUT"
# fsck.fat -n ends with 1 on a volume it would repair (this card has lost and bad clusters).
{ fsck.fat -n "$CARD" || true; } | tail -n 1 >>"$OUT"
hyperfine -N -i --warmup 3 --min-runs 20 --export-markdown "$RESULTS/card.md" \
  -n zirore "$ZIRORE --headless --drive A=$CARD --keys q A:" \
  -n fsck.fat "fsck.fat -n $CARD"
cat "$RESULTS/card.md" >>"$OUT"

# Keys: 20 presses of each, every one a full command (a redraw, a walk, a query...), against
# the run without them. Text screens end with a key of their own. Every press must change
# something, or it measures only the key script: - and + alternate (+ stops at one cluster a
# block, - at the largest block), a block size alternates with the start's (1), and as the
# start's k fits the card on one screen, PgDn, PgUp, End and Home alternate after a + (k = 2,
# two screens), against runs that press only that +.
echo >>"$OUT"
echo "## Keys on the card: milliseconds a key (20 presses against none)" >>"$OUT"
echo >>"$OUT"
echo "| key | ms |" >>"$OUT"
echo "|:---|---:|" >>"$OUT"
KEYS_BEFORE="$ZIRORE --headless --drive A=$CARD --keys"
KEYS_AFTER=" A:"
source "$ROOT/bench/key_presses.sh"
card_keys "" U F B L A D S H W G R M "- +" Right Down "2 1" Enter "?" F1
card_keys "+ " "PgDn PgUp" "End Home"

echo >>"$OUT"
echo "## The 1 TiB volume ($(basename "$HUGE"))" >>"$OUT"
# The FAT copy the program reads, as bytes: reserved sectors and sectors per FAT from the boot
# sector.
bps=$(od -An --endian=little -tu2 -j 11 -N 2 "$HUGE" | tr -d ' ')
reserved=$(od -An --endian=little -tu2 -j 14 -N 2 "$HUGE" | tr -d ' ')
fatsz=$(od -An --endian=little -tu4 -j 36 -N 4 "$HUGE" | tr -d ' ')
fat_bytes=$((fatsz * bps))
FAT_COPY=$RESULTS/huge_fat.bin
dd if="$HUGE" of="$FAT_COPY" bs=1M iflag=skip_bytes,count_bytes skip=$((reserved * bps)) \
  count="$fat_bytes" status=none
hyperfine -N --warmup 3 --min-runs 10 --export-markdown "$RESULTS/huge.md" \
  -n zirore "$ZIRORE --headless --drive A=$HUGE --keys q A:" \
  -n "cat FAT" "cat $FAT_COPY" --output=null
cat "$RESULTS/huge.md" >>"$OUT"
rss_kb=$(/usr/bin/time -f %M "$ZIRORE" --headless --drive "A=$HUGE" --keys q A: 2>&1 >/dev/null | tail -n 1)
limit_kb=$(((fat_bytes * 5 / 4 + 16 * 1024 * 1024) / 1024))
{
  echo
  echo "FAT bytes: $fat_bytes; peak resident size: ${rss_kb} KiB; limit 1.25 x FAT + 16 MiB: ${limit_kb} KiB"
} >>"$OUT"
# Each command once on the 1 TiB volume: the whole run's time and peak resident size, each
# within the same limit as the run that only leaves.
echo >>"$OUT"
echo "## Keys on the 1 TiB volume: one press each, whole run (limit ${limit_kb} KiB)" >>"$OUT"
echo >>"$OUT"
echo "| key | s | peak KiB | within |" >>"$OUT"
echo "|:---|---:|---:|:---|" >>"$OUT"
# Its first k fits it on one screen: the scrolling keys follow a + (two screens).
for key in q U F B L A D S H W G R M - + "+ PgDn" "+ PgDn PgUp" "+ End" "+ End Home" Right Down 2 \
  Enter "?" F1; do
  case $key in
    q) presses="q" ;;
    "?" | F1 | Enter) presses="$key Esc q" ;;
    *) presses="$key q" ;;
  esac
  /usr/bin/time -f "%e %M" "$ZIRORE" --headless --drive "A=$HUGE" --keys "$presses" A: 2>&1 >/dev/null |
    tail -n 1 | awk -v k="$key" -v l="$limit_kb" \
    '{ printf "| `%s` | %.2f | %d | %s |\n", k, $1, $2, $2 <= l ? "yes" : "NO" }' >>"$OUT"
done

# The answers from the shell there (each report kind, --owner), each within the same limit.
echo >>"$OUT"
bash "$ROOT/bench/report_huge.sh" "$ZIRORE" "$RESULTS" >>"$OUT"

rm -f "$FAT_COPY"
echo "Tables written to $OUT"
cat "$OUT"
