#!/usr/bin/env bash
# Hashing benchmarks on the 32 GiB card (tests/fixtures/make_fat32.sh card):
#   1. --report dfxml --hash md5,sha1 against fiwalk -X, which hashes md5 and sha1 by default;
#      the aim is half of fiwalk's time or less;
#   2. --report files --hash md5 against cat of the same bytes (the card's files, extracted
#      once, from the page cache) into md5sum: the floor of any hashing of them.
# Usage: bench/hash_run.sh [ZIRORE]
# Needs hyperfine, dosfstools, mtools and sleuthkit. Works in build/release/bench/hash.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
WORK=$ROOT/build/release/bench/hash
mkdir -p "$WORK"
for tool in hyperfine mkfs.fat mcopy fiwalk md5sum; do
  command -v "$tool" >/dev/null || { echo "hash_run.sh: $tool is not installed" >&2; exit 1; }
done

CARD=$("$ROOT/tests/fixtures/make_fat32.sh" --cached "$WORK" card)
rm -rf "$WORK/card-files"
"$ZIRORE" --drive A="$CARD" --extract "$WORK/card-files"
find "$WORK/card-files" -type f -print0 | sort -z >"$WORK/card-files.list"
bytes=$(xargs -0 cat <"$WORK/card-files.list" | wc -c)
echo "hash_run.sh: $(tr -cd '\0' <"$WORK/card-files.list" | wc -c) files, $bytes bytes"

# fiwalk refuses to write over a file.
hyperfine -w 2 -r 10 -N --export-markdown "$WORK/dfxml.md" \
  --prepare "rm -f $WORK/zirore.xml" \
  "sh -c '$ZIRORE --drive A=$CARD --report dfxml --hash md5,sha1 >$WORK/zirore.xml'" \
  --prepare "rm -f $WORK/fiwalk.xml" "fiwalk -X $WORK/fiwalk.xml $CARD"
hyperfine -w 2 -r 10 -N --export-markdown "$WORK/floor.md" \
  "sh -c '$ZIRORE --drive A=$CARD --report files --hash md5 >/dev/null'" \
  "sh -c 'xargs -0 cat <$WORK/card-files.list | md5sum >/dev/null'" \
  "sh -c '$ZIRORE --drive A=$CARD --report files >/dev/null'"
cat "$WORK/dfxml.md" "$WORK/floor.md"
