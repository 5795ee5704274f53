#!/usr/bin/env bash
# Contents benchmarks:
#   1. --extract of the 32 GiB card's files (tests/fixtures/make_fat32.sh card) against cat of
#      the same bytes (the extracted files, from the page cache) into one file, and against
#      cp -r of the extracted tree (as many files made); the aim is 0.8 times cat's speed;
#   2. --extract-deleted on a FAT32 volume with 1,000 files deleted by mdel against
#      tsk_recover of the same volume; the aim is a fifth of tsk_recover's time or less.
# Usage: [CPUS=8-9] bench/extract_run.sh [ZIRORE [OTHER]]
# Everything runs on the processors CPUS (taskset; 8-9 unless given), whose count decides the
# program's writing threads; OTHER, a second build (the plain code of one thread, say), is
# timed beside ZIRORE on the same processors.
# Needs hyperfine, dosfstools, mtools and sleuthkit. Works in build/release/bench/extract.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
OTHER=${2:-}
CPUS=${CPUS:-8-9}
PIN="taskset -c $CPUS"
WORK=$ROOT/build/release/bench/extract
mkdir -p "$WORK"
for tool in hyperfine mkfs.fat mcopy mmd mdel tsk_recover; do
  command -v "$tool" >/dev/null || { echo "extract_run.sh: $tool is not installed" >&2; exit 1; }
done

CARD=$("$ROOT/tests/fixtures/make_fat32.sh" --cached "$WORK" card)
rm -rf "$WORK/card-files"
"$ZIRORE" --drive A="$CARD" --extract "$WORK/card-files"
find "$WORK/card-files" -type f -print0 >"$WORK/card-files.list"
OTHER_EXTRACT=()
OTHER_DELETED=()
if [ -n "$OTHER" ]; then
  OTHER_EXTRACT=(--prepare "rm -rf $WORK/out" "$OTHER --drive A=$CARD --extract $WORK/out")
  OTHER_DELETED=(--prepare "rm -rf $WORK/ours" "$OTHER --drive A=$WORK/deleted.img --extract-deleted $WORK/ours")
fi
echo "extract_run.sh: on processors $CPUS; load: $(cut -d' ' -f1-3 /proc/loadavg)"
$PIN hyperfine -w 2 -r 10 -N --export-markdown "$WORK/extract.md" \
  --prepare "rm -rf $WORK/out" "$ZIRORE --drive A=$CARD --extract $WORK/out" \
  "${OTHER_EXTRACT[@]}" \
  --prepare "rm -f $WORK/all" "sh -c 'xargs -0 cat < $WORK/card-files.list > $WORK/all'" \
  --prepare "rm -rf $WORK/copy" "cp -r $WORK/card-files $WORK/copy"

DELETED=$WORK/deleted.img
if [ ! -e "$DELETED" ]; then
  mkdir -p "$WORK/src"
  for i in $(seq 1 1000); do head -c $((1000 + i * 37)) /dev/urandom >"$WORK/src/F$i.BIN"; done
  mkfs.fat -C -F 32 -s 8 "$DELETED.new" 524288 >/dev/null
  MTOOLS_SKIP_CHECK=1 mmd -i "$DELETED.new" ::D
  MTOOLS_SKIP_CHECK=1 mcopy -i "$DELETED.new" "$WORK"/src/* ::D/
  MTOOLS_SKIP_CHECK=1 mdel -i "$DELETED.new" "::D/*"
  mv "$DELETED.new" "$DELETED"
fi
$PIN hyperfine -w 2 -r 10 -N --export-markdown "$WORK/extract_deleted.md" \
  --prepare "rm -rf $WORK/ours" "$ZIRORE --drive A=$DELETED --extract-deleted $WORK/ours" \
  "${OTHER_DELETED[@]}" \
  --prepare "rm -rf $WORK/theirs; mkdir $WORK/theirs" "tsk_recover $DELETED $WORK/theirs"
diff -r "$WORK/ours" "$WORK/theirs" && echo "extract_run.sh: the same files as tsk_recover"
echo "extract_run.sh: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$WORK/extract.md" "$WORK/extract_deleted.md"
