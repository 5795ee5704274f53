#!/usr/bin/env bash
# The answers from the shell on the 1 TiB FAT32 volume of tests/fixtures/make_fat32.sh (33.5
# million clusters, a FAT of 128 MiB): each report kind, all of them at once, and --owner of a
# cluster near the start and of the last cluster (owned by nothing: every chain is walked), as
# text and as JSON. For each, the whole run's time (the best of RUNS) and its peak resident size
# (the largest of them), against the map's limit of 1.25 times the FAT's bytes + 16 MiB.
#
# Usage: bench/report_huge.sh [ZIRORE] [DIR]
#   ZIRORE  the program (default: build/release/zirore)
#   DIR     where the volume is made once and kept (default: build/release/bench)
# Needs dosfstools, mtools and GNU time. Prints a Markdown table, also written to
# DIR/report_huge.md. RUNS=N changes the runs of each answer (default 3).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
DIR=${2:-$ROOT/build/release/bench}
RUNS=${RUNS:-3}

[ -x /usr/bin/time ] || { echo "report_huge.sh: GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
[ -x "$ZIRORE" ] || { echo "report_huge.sh: no program at $ZIRORE" >&2; exit 1; }
mkdir -p "$DIR"
HUGE=$(bash "$ROOT/tests/fixtures/make_fat32.sh" --cached "$DIR" huge)

bps=$(od -An --endian=little -tu2 -j 11 -N 2 "$HUGE" | tr -d ' ')
fatsz=$(od -An --endian=little -tu4 -j 36 -N 4 "$HUGE" | tr -d ' ')
fat_bytes=$((fatsz * bps))
limit_kb=$(((fat_bytes * 5 / 4 + 16 * 1024 * 1024) / 1024))
last=$("$ZIRORE" --report summary --json "$HUGE" | sed -n 's/.*"last_cluster": *\([0-9]*\).*/\1/p')
[ -n "$last" ] || { echo "report_huge.sh: zirore gave no last cluster for $HUGE" >&2; exit 1; }

OUT=$DIR/report_huge.md
{
  echo "## Answers from the shell on the 1 TiB volume ($(basename "$HUGE"), last cluster $last)"
  echo
  echo "FAT bytes: $fat_bytes; limit 1.25 x FAT + 16 MiB: ${limit_kb} KiB; best time and largest peak of $RUNS runs"
  echo
  echo "| answer | s | peak KiB | within |"
  echo "|:---|---:|---:|:---|"
} >"$OUT"
all=summary,files,fragmented,lost,cross-links,bad,deleted
for answer in "--report summary" "--report files" "--report fragmented" "--report lost" \
  "--report cross-links" "--report bad" "--report deleted" "--report $all" \
  "--report $all --json" "--owner 1000" "--owner $last" "--owner 1000 --owner $last --json"; do
  best="" peak=0
  for ((i = 0; i < RUNS; i++)); do
    # shellcheck disable=SC2086
    read -r seconds kb < <(/usr/bin/time -f "%e %M" "$ZIRORE" $answer "$HUGE" 2>&1 >/dev/null | tail -n 1)
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  awk -v a="$answer" -v s="$best" -v k="$peak" -v l="$limit_kb" \
    'BEGIN { printf "| `%s` | %.2f | %d | %s |\n", a, s, k, k <= l ? "yes" : "NO" }' >>"$OUT"
done
cat "$OUT"
