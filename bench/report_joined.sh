#!/usr/bin/env bash
# The reports that name cross-linked clusters or each entry's chain facts on damaged volumes
# whose entries all start along one chain (tests/fixtures/make_joined_chain.py): a 32,000 KiB
# FAT16 volume with 4,096 root entries and the 1 TiB FAT32 volume with 1,024, each entry
# sharing its whole chain with the ones before it. For each answer and for fsck.fat -n on the
# same image, the time of one run and its peak resident size.
#
# Usage: bench/report_joined.sh [ZIRORE] [DIR]
#   ZIRORE  the program (default: build/release/zirore)
#   DIR     where the volumes are made (default: build/release/bench)
# Needs dosfstools, python3 and GNU time. Prints a Markdown table, also written to
# DIR/report_joined.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
DIR=${2:-$ROOT/build/release/bench}

[ -x /usr/bin/time ] || { echo "report_joined.sh: GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
[ -x "$ZIRORE" ] || { echo "report_joined.sh: no program at $ZIRORE" >&2; exit 1; }
mkdir -p "$DIR"
MAKE=$ROOT/tests/fixtures/make_joined_chain.py
python3 "$MAKE" "$DIR/joined16.img" 4096 >/dev/null
python3 "$MAKE" "$DIR/joined32.img" 1024 fat32 $((1024 * 1024 * 1024)) >/dev/null

OUT=$DIR/report_joined.md
{
  echo "| volume | answer | s | peak KiB |"
  echo "|:---|:---|---:|---:|"
} >"$OUT"
for image in "$DIR/joined16.img" "$DIR/joined32.img"; do
  for answer in "--report summary" "--report cross-links" "--report files" "--report fragmented" \
    "--report files --json"; do
    # shellcheck disable=SC2086
    read -r seconds kb < <(/usr/bin/time -f "%e %M" "$ZIRORE" $answer "$image" 2>&1 >/dev/null | tail -n 1)
    echo "| $(basename "$image") | \`$answer\` | $seconds | $kb |" >>"$OUT"
  done
  # fsck.fat exits 1 on the damage it finds.
  read -r seconds kb < <(/usr/bin/time -f "%e %M" fsck.fat -n "$image" 2>&1 >/dev/null | tail -n 1)
  echo "| $(basename "$image") | \`fsck.fat -n\` | $seconds | $kb |" >>"$OUT"
done
cat "$OUT"
