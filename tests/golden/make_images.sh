#!/usr/bin/env bash
# Makes the golden snaps' images with mkfs.fat and mtools, the same bytes on screen every time
# (fixed serial numbers and file contents; mtools' timestamps never reach a screen), then damages
# copies of them: lost chains, a lost loop, cross-links between three files, a loop in a chain.
# Usage: make_images.sh DIRECTORY; prints the image lines as zirore_golden_volumes does.
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Fixed contents: file n of size s holds the bytes of "n" repeated.
content() { head -c "$2" < <(yes "$1") >"$work/$3"; }

fill() {
  local img=$1 scale=$2
  mmd -i "$img" ::/DOS ::/DOS/UTIL ::/GAMES ::/EMPTY "::/Long Directory Name"
  local i
  for i in $(seq 1 12); do content "$i" $((i * 700 * scale)) "F$i.TXT"; done
  mcopy -i "$img" "$work"/F{1,2,3,4}.TXT ::/
  mcopy -i "$img" "$work"/F{5,6,7}.TXT ::/DOS/
  mcopy -i "$img" "$work"/F{8,9}.TXT ::/DOS/UTIL/
  content x $((3000 * scale)) "COMMAND.COM"
  content y $((2000 * scale)) "IO.SYS"
  mcopy -i "$img" "$work/COMMAND.COM" "$work/IO.SYS" ::/
  mattrib -i "$img" +s +h ::/IO.SYS
  mattrib -i "$img" +r ::/COMMAND.COM
  mattrib -i "$img" +h ::/F2.TXT
  content z 10 "A Long File Name.txt"
  mcopy -i "$img" "$work/A Long File Name.txt" "::/Long Directory Name/"
  : >"$work/ZERO.DAT"
  mcopy -i "$img" "$work/ZERO.DAT" ::/GAMES/
  # Holes, then bigger files that fill them in pieces: fragmented chains.
  mdel -i "$img" ::/F2.TXT ::/DOS/F6.TXT
  mcopy -i "$img" "$work"/F{10,11}.TXT ::/GAMES/
  mcopy -i "$img" "$work/F12.TXT" ::/DOS/UTIL/
  mattrib -i "$img" +h ::/GAMES/F11.TXT
}

# Where the last run of clusters of a file starts, as mtools laid them out (the same every time).
last_run_start() { mshowfat -i "$1" "$2" | sed -E 's/.*<([0-9]+).*/\1/'; }

make() {
  local name=$1 size_kb=$2 scale=$3
  shift 3
  local img=$dir/$name.img
  rm -f "$img"
  mkfs.fat -C --invariant -i 20261223 -n "${label:-${name^^}}" "$@" "$img" "$size_kb" >/dev/null
  fill "$img" "$scale"
  echo "$name|||$(last_run_start "$img" ::/F1.TXT) $(last_run_start "$img" ::/GAMES/F10.TXT) $(last_run_start "$img" ::/DOS/UTIL/F12.TXT) 2 1"
}

make gold12 1440 1 -F 12
make gold16 32768 8 -F 16 -s 4
label=GOLD16S make gold16_small_clusters 20480 4 -F 16 -s 1


damage() {
  local from=$1 name=$2
  local img=$dir/$name.img
  cp "$dir/$from.img" "$img"
  local a b c
  a=$(last_run_start "$img" ::/F1.TXT)
  b=$(last_run_start "$img" ::/F3.TXT)
  c=$(last_run_start "$img" ::/DOS/F5.TXT)
  local free=$(( $(last_run_start "$img" ::/DOS/UTIL/F12.TXT) + 400 ))
  # A lost chain of three, a lost chain of one, a lost loop of two, a lost chain leading into
  # another lost chain's middle (one chain with it), F3 cross-linked into F1 and DOS\F5 into F3,
  # and GAMES\F10's chain looping back onto its own start.
  local g
  g=$(last_run_start "$img" ::/GAMES/F10.TXT)
  python3 "$here/fat_edit.py" "$img" \
    $free=$((free + 1)) $((free + 1))=$((free + 2)) $((free + 2))=eof \
    $((free + 10))=eof \
    $((free + 20))=$((free + 21)) $((free + 21))=$((free + 20)) \
    $((free + 30))=$((free + 31)) $((free + 31))=$((free + 32)) $((free + 32))=eof \
    $((free + 40))=$((free + 31)) \
    $b=$((a + 1)) $c=$((b + 0)) \
    $((g + 1))=$g
  echo "$name|||$a $((a + 1)) $b $((b + 1)) $c $free $((free + 2)) $((free + 10)) $((free + 20)) $((free + 31)) $((free + 40)) $g $((g + 1)) $((g + 2))"
}

damage gold12 gold12_damaged
damage gold16 gold16_damaged
