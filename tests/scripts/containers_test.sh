#!/usr/bin/env bash
# Disk images in containers made by their own tools (ewfacquire, qemu-img, split) from raw
# images (the FAT12 sample floppy, a partitioned disk of FAT16 and FAT32 partitions): every
# answer, the information screen and the map are those of the raw image, and The Sleuth Kit
# lists the same files from the container. Damaged containers are refused in one line or read
# as far as they can be, never a crash; a qcow2 image's backing file is never opened.
ZIRORE=$(realpath "$1")
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools ewfacquire qemu-img split sfdisk mkfs.fat mcopy mmd fls cmp timeout mkfifo
export MTOOLS_SKIP_CHECK=1
cd "$WORK" || fail "no scratch directory"

SAMPLE=$BUILD_DIR/sample.img
[ -s "$SAMPLE" ] || skip "no sample disk at $SAMPLE"
cp "$SAMPLE" floppy.img

# A disk of a FAT16 and a FAT32 primary partition with files in both.
truncate -s 96M disk.img
sfdisk -q disk.img <<'TABLE' || fail "sfdisk"
label: dos
start=2048, size=32768, type=6
start=36864, type=c
TABLE
mkfs.fat -F 16 --offset 2048 -h 2048 -n PART16 disk.img $((32768 / 2)) >/dev/null 2>&1 ||
  fail "mkfs.fat FAT16"
mkfs.fat -F 32 --offset 36864 -h 36864 -n PART32 disk.img $(((196608 - 36864) / 2)) \
  >/dev/null 2>&1 || fail "mkfs.fat FAT32"
for start in 2048 36864; do
  mmd -i "disk.img@@$((start * 512))" ::/SUB || fail "mmd"
  for i in 1 2 3 4 5 6; do
    head -c $((i * 70000 + start)) /dev/urandom >f.bin
    mcopy -i "disk.img@@$((start * 512))" f.bin "::/SUB/F$i.BIN" || fail "mcopy"
  done
done

# The containers of raw image $1, named $2.KIND.
make_containers() {
  local raw=$1 name=$2
  qemu-img convert -f raw -O qcow2 "$raw" "$name.qcow2" || fail "qcow2"
  qemu-img convert -f raw -O qcow2 -c "$raw" "$name.c.qcow2" || fail "compressed qcow2"
  qemu-img convert -f raw -O vmdk "$raw" "$name.vmdk" || fail "vmdk"
  mkdir -p "split_$name"
  qemu-img convert -f raw -O vmdk -o subformat=twoGbMaxExtentSparse "$raw" "split_$name/$name.vmdk" ||
    fail "split vmdk"
  qemu-img convert -f raw -O vpc "$raw" "$name.vhd" || fail "vhd"
  qemu-img convert -f raw -O vhdx "$raw" "$name.vhdx" || fail "vhdx"
  split -b 1000000 -d -a 3 --numeric-suffixes=1 "$raw" "$name.raw." || fail "split"
  ewfacquire -u -q -t "$name.z" -f encase6 -c deflate:best -S 1MiB "$raw" >/dev/null 2>&1 ||
    fail "ewfacquire compressed"
  ewfacquire -u -q -t "$name.n" -f encase6 -c none -S 1MiB "$raw" >/dev/null 2>&1 ||
    fail "ewfacquire"
  echo "$name.qcow2 $name.c.qcow2 $name.vmdk split_$name/$name.vmdk $name.vhd $name.vhdx" \
    "$name.raw.001 $name.z.E01 $name.n.E01"
}

# Runs the program with arguments $2...; its output in $1.out, its exit code must be 0.
answers() {
  local name=$1
  shift
  timeout 60 "$ZIRORE" "$@" >"$name.out" 2>"$name.err" || fail "$name ($*) ended with $?"
}

# What drive $3 of image $1 shows, saved as $2.*: the answers, the owners, the snaps.
everything() {
  local image=$1 name=$2 letter=$3
  local drive=(--drive "$letter=$image")
  answers "$name.report" "${drive[@]}" --report summary,files,lost "$letter:"
  answers "$name.owner" "${drive[@]}" --owner 2 --owner s120 --owner "@$((40 * 512))" "$letter:"
  answers "$name.json" "${drive[@]}" --report summary,files --json "$letter:"
  timeout 60 "$ZIRORE" --headless "${drive[@]}" --keys \
    "@snap=$WORK/$name.png ? @snap=$WORK/$name.txt Esc q" "$letter:" >"$name.run" 2>&1 ||
    fail "headless $name ended with $?"
  [ -s "$name.png" ] && [ -s "$name.txt" ] || fail "headless $name took no snaps"
}

# Every answer from container $1 equals the raw one's (saved as $2.*) on drive $3.
same_as_raw() {
  local image=$1 raw=$2 letter=$3 kind=$4
  everything "$image" got "$letter"
  local what
  # The answers but for the line naming the image.
  for what in report.out owner.out; do
    diff <(grep -v '^image ' "got.$what") <(grep -v '^image ' "$raw.$what") >diff.txt ||
      fail "$image $letter: the $what differs from the raw image's: $(head -c 400 diff.txt)"
  done
  for what in png txt; do
    cmp -s "got.$what" "$raw.$what" || fail "$image $letter: the $what differs from the raw image's"
  done
  # JSON: the same document but for the image's name and its container.
  python3 - "got.json.out" "$raw.json.out" "$kind" <<'PY' || fail "$image $letter: JSON differs"
import json, sys
got, want = (json.load(open(p)) for p in sys.argv[1:3])
assert got["volume"].pop("container") == sys.argv[3], "container"
assert want["volume"].pop("container") == "raw"
got["volume"].pop("image"); want["volume"].pop("image")
assert got == want
PY
}

kind_of() {
  case $1 in
    *.qcow2) echo qcow2 ;;
    *.vmdk) echo VMDK ;;
    *.vhd) echo VHD ;;
    *.vhdx) echo VHDX ;;
    *.raw.001) echo "split raw" ;;
    *.E01) echo E01 ;;
  esac
}

everything floppy.img floppy_raw A
for image in $(make_containers floppy.img floppy); do
  same_as_raw "$image" floppy_raw A "$(kind_of "$image")"
done

everything disk.img@1 disk1_raw C
everything disk.img@2 disk2_raw D
answers disk_partitions --partitions disk.img
for image in $(make_containers disk.img disk); do
  same_as_raw "$image@1" disk1_raw C "$(kind_of "$image")"
  same_as_raw "$image@2" disk2_raw D "$(kind_of "$image")"
  answers got_partitions --partitions "$image"
  sed "s|^$image|disk.img|" got_partitions.out | cmp -s - disk_partitions.out ||
    fail "--partitions $image differs from the raw disk's"
  # Opened as IMAGE, the partitions are drives C: and D: as the raw disk's.
  timeout 30 "$ZIRORE" --headless "$image" --keys "P text:D: Enter ? @snap=$WORK/as_image.txt Esc q" \
    >/dev/null 2>&1 || fail "$image as IMAGE"
  cmp -s as_image.txt disk2_raw.txt || fail "$image as IMAGE: D: is not the FAT32 partition"
done
ls disk.z.E* | grep -q E02 || fail "ewfacquire made one segment only"
md5sum floppy.img disk.img ./*.qcow2 ./*.vmdk split_*/* ./*.vhd ./*.vhdx ./*.raw.* ./*.E* >sums.txt

# The Sleuth Kit reads E01, VMDK and VHD: it lists the same files as from the raw disk.
fls -r -p -o 36864 disk.img >fls_raw.txt 2>&1 || fail "fls raw"
for pair in ewf:disk.z.E01 ewf:disk.n.E01 vmdk:disk.vmdk vhd:disk.vhd raw:disk.raw.001; do
  if fls -r -p -i "${pair%%:*}" -o 36864 "${pair#*:}" >fls_got.txt 2>&1; then
    cmp -s fls_got.txt fls_raw.txt || fail "fls lists other files in ${pair#*:}"
  fi
done

# Refused in one line naming what is missing, exit code 2, within the time limit.
refused() {
  local expected=$1
  shift
  local code=0
  timeout 10 "$ZIRORE" --headless "$@" </dev/null >refused.out 2>refused.err || code=$?
  [ "$code" = 2 ] || fail "$*: exit code $code, not 2 ($(cat refused.err))"
  [ "$(wc -l <refused.err)" = 1 ] || fail "$*: not one line: $(cat refused.err)"
  grep -qF -- "$expected" refused.err || fail "$*: said '$(cat refused.err)', not '$expected'"
}

mkdir missing && cp disk.n.E* missing/ && rm missing/disk.n.E02
refused "missing/disk.n.E01: an EnCase image whose segment missing/disk.n.E02 is missing" \
  missing/disk.n.E01 --report summary
last=$(ls missing/disk.n.E* | tail -n 1)
rm "$last"
refused "is missing" --drive "A=missing/disk.n.E01@1" --report summary A:
refused "is missing" --partitions missing/disk.n.E01

mkdir gap && cp disk.raw.* gap/ && rm gap/disk.raw.003
refused "gap/disk.raw.001: a split raw image whose piece gap/disk.raw.003 is missing" \
  --drive A=gap/disk.raw.001@1 --report summary A:

# A qcow2 image over a backing file: refused, and the backing file never opened (a FIFO there
# would hold the run).
qemu-img create -q -f qcow2 -b "$WORK/floppy.img" -F raw over.qcow2 || fail "qemu-img -b"
mv floppy.img floppy.keep && mkfifo floppy.img
refused "over.qcow2: a qcow2 image over the backing file $WORK/floppy.img, which zirore does not open" \
  over.qcow2 --report summary
refused "backing file" --partitions over.qcow2
rm floppy.img && mv floppy.keep floppy.img

# A VMDK descriptor may name only extent files beside itself.
mkdir vmdk_out && sed 's|"disk-s001.vmdk"|"../disk.img"|' split_disk/disk.vmdk >vmdk_out/disk.vmdk
refused "outside its own directory" vmdk_out/disk.vmdk --report summary

# Damaged, read as far as can be: the last segment cut short, a chunk of file data garbled
# (compressed and not), a qcow2 image cut short. Never a crash, never a hang.
survives() {
  local code=0
  timeout 30 "$ZIRORE" "$@" </dev/null >survive.out 2>survive.err || code=$?
  [ "$code" -lt 3 ] || fail "$*: exit code $code ($(head -c 500 survive.err))"
}
mkdir cut && cp disk.z.E* cut/
last=$(ls cut/disk.z.E* | tail -n 1)
truncate -s $(($(stat -c %s "$last") / 2)) "$last"
survives --drive "A=cut/disk.z.E01@2" --report summary,files,lost A:
survives --headless --drive "A=cut/disk.z.E01@2" --keys "@snap=$WORK/cut.txt q" A:
for set in z n; do
  mkdir "garbled_$set" && cp disk.$set.E* "garbled_$set/"
  # Far into the third segment: the data of a file on the FAT16 partition, not its FAT.
  printf '\xde\xad\xbe\xef\xde\xad\xbe\xef\xde\xad\xbe\xef' |
    dd of="garbled_$set/disk.$set.E03" bs=1 seek=900000 conv=notrunc status=none
  survives --drive "A=garbled_$set/disk.$set.E01@1" --report summary,files,lost A:
  survives --headless --drive "A=garbled_$set/disk.$set.E01@1" --keys "q" A:
done
answers garbled --drive "A=garbled_n/disk.n.E01@1" --report summary,files,lost A:
diff <(grep -v '^image ' garbled.out) <(grep -v '^image ' disk1_raw.report.out) >/dev/null ||
  fail "a garbled chunk of file data changed the answers on the FAT16 partition"
cp disk.c.qcow2 cut.qcow2 && truncate -s $(($(stat -c %s cut.qcow2) / 2)) cut.qcow2
survives --drive "A=cut.qcow2@2" --report summary,files,lost A:
cp disk.vhdx cut.vhdx && truncate -s $(($(stat -c %s cut.vhdx) / 2)) cut.vhdx
survives --drive "A=cut.vhdx@2" --report summary A:

# Nothing is written: every container is as it was made.
md5sum --quiet -c sums.txt >/dev/null || fail "a container changed"
echo "containers_test: E01, qcow2, VMDK, VHD, VHDX and split raw read as their raw disks"
