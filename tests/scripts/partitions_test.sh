#!/usr/bin/env bash
# Partitioned disks made by the independent tools, opened as `zirore IMAGE`: every FAT partition
# is a drive (C:, D:, ... primaries first, then logical ones; GPT entries in order), and each
# drive's map and information screen are those of the same volume cut out with dd and mounted
# by itself. Also a volume at an odd byte offset (PATH@@OFFSET) and GPT's backup header.
ZIRORE=$1
source "$(dirname "$0")/window_lib.sh"
need_tools sfdisk sgdisk mkfs.fat mformat mpartition mcopy mmd dd cmp mmls fls
export MTOOLS_SKIP_CHECK=1

# Puts a few files on the volume at byte offset $2 of image $1, so that the maps differ.
fill_volume() {
  local image=$1 offset=$2 count=$3 i
  mmd -i "$image@@$offset" ::/SUB || fail "mmd at $offset"
  for i in $(seq 1 "$count"); do
    head -c $((i * 1500 + offset % 4096)) /dev/zero >"$WORK/f.bin"
    mcopy -i "$image@@$offset" "$WORK/f.bin" "::/SUB/F$i.BIN" || fail "mcopy at $offset"
  done
}

# The map picture and the information screen of drive $1 of a run with arguments $2...; the
# drive is chosen with the change dialog unless it is the one the run starts on.
snap_drive() {
  local name=$1 letter=$2 first=$3
  shift 3
  local keys="@snap=$WORK/$name.png ? @snap=$WORK/$name.txt Esc q"
  [ "$letter" = "$first" ] || keys="P text:$letter: Enter $keys"
  timeout 20 "$ZIRORE" --headless --keys "$keys" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" ||
    fail "run $name ($*) ended with $?"
  [ -s "$WORK/$name.png" ] && [ -s "$WORK/$name.txt" ] || fail "run $name took no snaps"
}

# Drive $2 of image $1 shows what the volume of $4 sectors at sector $3, cut out, shows.
same_as_extracted() {
  local image=$1 letter=$2 start=$3 sectors=$4 first=${5:-C}
  local part="$WORK/part_$letter.img"
  dd if="$image" of="$part" bs=512 skip="$start" count="$sectors" status=none || fail "dd"
  snap_drive "whole_$letter" "$letter" "$first" "$image"
  snap_drive "alone_$letter" "$letter" "$letter" --drive "$letter=$part" "$letter:"
  cmp -s "$WORK/whole_$letter.png" "$WORK/alone_$letter.png" ||
    fail "$(basename "$image") $letter: the map differs from the volume cut out with dd"
  cmp -s "$WORK/whole_$letter.txt" "$WORK/alone_$letter.txt" ||
    fail "$(basename "$image") $letter: the information screen differs from the cut-out volume"
  grep -q "Hidden Sectors: *$start\$" "$WORK/whole_$letter.txt" ||
    fail "$(basename "$image") $letter: not the volume at sector $start"
}

# MBR: two primaries, an extended partition with three logical ones; a Linux partition between.
MBR=$WORK/mbr.img
truncate -s 48M "$MBR"
sfdisk -q "$MBR" <<'TABLE' || fail "sfdisk"
label: dos
start=2048, size=8192, type=6
start=10240, size=4096, type=83
start=14336, size=6144, type=1
start=20480, type=5
start=22528, size=6144, type=6
start=30720, size=8192, type=4
start=40960, size=8192, type=e
TABLE
i=0
for part in 2048:8192 14336:6144 22528:6144 30720:8192 40960:8192; do
  start=${part%:*}
  sectors=${part#*:}
  i=$((i + 1))
  mkfs.fat --offset "$start" -h "$start" -n "MBR$i" "$MBR" $((sectors / 2)) >/dev/null 2>&1 ||
    fail "mkfs.fat at $start"
  fill_volume "$MBR" $((start * 512)) $((i * 3))
done
same_as_extracted "$MBR" C 2048 8192
same_as_extracted "$MBR" D 14336 6144
same_as_extracted "$MBR" E 22528 6144
same_as_extracted "$MBR" F 30720 8192
same_as_extracted "$MBR" G 40960 8192
# @N names primaries 1-4 and logical partitions from 5, for --drive as for IMAGE.
snap_drive at6 A A --drive "A=$MBR@6" A:
cmp -s "$WORK/at6.txt" "$WORK/alone_F.txt" || fail "@6 is not the second logical partition"
snap_drive image7 A A "$MBR@7"
cmp -s "$WORK/image7.txt" "$WORK/alone_G.txt" || fail "IMAGE@7 is not the third logical partition"
# The file specification after IMAGE is taken on the first drive.
timeout 20 "$ZIRORE" --headless "$MBR" '\SUB\F2.BIN' --keys "P @snap=$WORK/wanted.txt Enter q" \
  >/dev/null 2>&1 || fail "IMAGE with a file specification"
grep -q 'Last file specified: C:\\SUB\\F2.BIN' "$WORK/wanted.txt" ||
  fail "the file specification is not on C: ($(grep Last "$WORK/wanted.txt"))"

# GPT: an EFI System partition, a Linux one and a basic-data FAT partition.
GPT=$WORK/gpt.img
truncate -s 24M "$GPT"
sgdisk -n 1:2048:+6M -t 1:ef00 -n 2:0:+4M -t 2:8300 -n 3:0:+6M -t 3:0700 "$GPT" >/dev/null ||
  fail "sgdisk"
first1=$(sgdisk -i 1 "$GPT" | awk '/First sector/ {print $3}')
first3=$(sgdisk -i 3 "$GPT" | awk '/First sector/ {print $3}')
mkfs.fat --offset "$first1" -h "$first1" -n ESP "$GPT" 6144 >/dev/null 2>&1 || fail "mkfs.fat ESP"
fill_volume "$GPT" $((first1 * 512)) 4
mformat -i "$GPT@@$((first3 * 512))" -T 12288 -h 16 -s 32 -H "$first3" -v DATA :: ||
  fail "mformat"
fill_volume "$GPT" $((first3 * 512)) 7
same_as_extracted "$GPT" C "$first1" 12288
same_as_extracted "$GPT" D "$first3" 12288
# With the primary header damaged, the backup at the disk's end gives the same drives.
cp "$GPT" "$WORK/gptbad.img"
printf 'XXXX' | dd of="$WORK/gptbad.img" bs=1 seek=$((512 + 24)) conv=notrunc status=none
snap_drive backup D C "$WORK/gptbad.img"
cmp -s "$WORK/backup.txt" "$WORK/alone_D.txt" || fail "the backup GPT header was not used"

# A table made by mpartition, formatted by mformat through mtools' own offset.
MP=$WORK/mpart.img
truncate -s 20M "$MP"
printf 'drive c: file="%s" partition=1\n' "$MP" >"$WORK/mtoolsrc"
MTOOLSRC=$WORK/mtoolsrc mpartition -I c: >/dev/null 2>&1 || fail "mpartition -I"
MTOOLSRC=$WORK/mtoolsrc mpartition -c -t 40 -h 16 -s 32 c: >/dev/null 2>&1 ||
  fail "mpartition -c"
start=$(sfdisk -d "$MP" | sed -n 's/.*start= *\([0-9]*\),.*/\1/p' | head -n 1)
sectors=$(sfdisk -d "$MP" | sed -n 's/.*size= *\([0-9]*\),.*/\1/p' | head -n 1)
mformat -i "$MP@@$((start * 512))" -T "$sectors" -h 16 -s 32 -H "$start" -v MPART :: ||
  fail "mformat on the mpartition disk"
fill_volume "$MP" $((start * 512)) 5
same_as_extracted "$MP" C "$start" "$sectors"

# A volume at an odd byte offset, in bytes and (at a whole sector) in sectors.
VOL=$WORK/vol.img
mkfs.fat -C -n ODD "$VOL" 2048 >/dev/null || fail "mkfs.fat"
fill_volume "$VOL" 0 6
{ head -c 777 /dev/urandom; cat "$VOL"; } >"$WORK/odd.img"
{ head -c $((63 * 512)) /dev/urandom; cat "$VOL"; } >"$WORK/sectors.img"
snap_drive vol A A --drive "A=$VOL" A:
for run in "odd.img@@777" "sectors.img@@63s"; do
  for form in image drive; do
    if [ $form = image ]; then
      snap_drive "$form" A A "$WORK/$run"
    else
      snap_drive "$form" A A --drive "A=$WORK/$run" A:
    fi
    cmp -s "$WORK/$form.png" "$WORK/vol.png" && cmp -s "$WORK/$form.txt" "$WORK/vol.txt" ||
      fail "$run ($form) does not show the volume"
  done
done
# A slot with a type and no sectors (a deleted entry, edited in byte for byte) is unused, as
# Linux, mmls and fls take it: it hides neither the table nor the partition after it.
SLOT=$WORK/slot.img
truncate -s 12M "$SLOT"
printf 'label: dos\nstart=2048, size=4096, type=6\nstart=8192, size=16384, type=6\n' |
  sfdisk -q "$SLOT" || fail "sfdisk"
mkfs.fat --offset 8192 -n SECOND "$SLOT" 8192 >/dev/null || fail "mkfs.fat"
fill_volume "$SLOT" $((8192 * 512)) 3
printf '\0\0\0\0' | dd of="$SLOT" bs=1 seek=$((446 + 12)) conv=notrunc status=none
mmls -t dos "$SLOT" | grep -q '0000008192   0000024575   0000016384' || fail "mmls does not see @2"
"$ZIRORE" --partitions "$SLOT" >"$WORK/slot.out" 2>&1 || fail "--partitions: $(cat "$WORK/slot.out")"
grep -q '^@2 ' "$WORK/slot.out" || fail "--partitions: no @2: $(cat "$WORK/slot.out")"
grep -q '^@1 ' "$WORK/slot.out" && fail "--partitions lists the empty slot: $(cat "$WORK/slot.out")"
files=$("$ZIRORE" "$SLOT@2" --report files | awk 'NR > 1 { print $7 }' | sort)
want=$(fls -r -p -o 8192 "$SLOT" | grep -v -e '^[vV]/[vV]' -e 'Volume Label' | cut -f2 |
  sed 's|^|/|; s|/|\\|g' | sort)
[ "$files" = "$want" ] || fail "@2 files: $files; fls: $want"
"$ZIRORE" "$SLOT" --report summary | grep -q '^offset  *4194304$' ||
  fail "the image alone does not open @2"

echo "partitioned disks and offsets: ok"
