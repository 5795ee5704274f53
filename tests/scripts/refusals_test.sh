#!/usr/bin/env bash
# What cannot be read is refused at once, in one line on standard error that says what it is,
# with exit code 2, as IMAGE, as --drive and by --partitions: other file systems made by their
# own tools, empty, all-zero and random files, an empty qcow2 image, partition tables without a FAT
# partition or whose chain of logical partitions loops, a FIFO, a terminal, a directory.
# Nothing may block: every run has a second.
ZIRORE=$(realpath "$1")
source "$(dirname "$0")/window_lib.sh"
need_tools mkfs.exfat mkfs.ext4 mkfs.fat genisoimage sfdisk sgdisk python3 timeout
cd "$WORK" || fail "no scratch directory"

truncate -s 8M exfat.img && mkfs.exfat exfat.img >/dev/null 2>&1 || fail "mkfs.exfat"
truncate -s 8M ext4.img && mkfs.ext4 -q -F ext4.img || fail "mkfs.ext4"
truncate -s 8M ext2.img && mkfs.ext4 -q -F -t ext2 ext2.img || fail "mkfs.ext2"
mkdir iso && echo hello >iso/hello.txt && genisoimage -quiet -o iso.img iso || fail "genisoimage"
# NTFS: the boot sector's signature, laid out by hand (mkntfs wants more than a test needs).
truncate -s 4M ntfs.img
printf '\xebR\x90NTFS    \x00\x02\x08' | dd of=ntfs.img conv=notrunc status=none
printf '\x55\xaa' | dd of=ntfs.img bs=1 seek=510 conv=notrunc status=none
: >empty.img
truncate -s 3M zeros.img
head -c 1048576 /dev/zero >written-zeros.img
truncate -s 8M linux-mbr.img
printf 'label: dos\nstart=2048, size=4096, type=83\nstart=6144, type=82\n' |
  sfdisk -q linux-mbr.img || fail "sfdisk"
truncate -s 8M linux-gpt.img
sgdisk -n 1:2048:+3M -t 1:8300 -n 2:0:0 -t 2:8200 linux-gpt.img >/dev/null || fail "sgdisk"
# An extended partition whose second boot record points back at the first, laid out by hand.
python3 - loop.img <<'PY' || fail "the looping chain"
import struct, sys
disk = bytearray(8 << 20)
def entry(sector, slot, kind, start, count):
    at = sector * 512 + 446 + 16 * slot
    disk[at + 4] = kind
    disk[at + 8:at + 16] = struct.pack("<II", start, count)
    disk[sector * 512 + 510:sector * 512 + 512] = b"\x55\xaa"
entry(0, 0, 0x05, 2048, 8192)
entry(2048, 0, 0x06, 64, 512)     # the first logical partition
entry(2048, 1, 0x05, 1024, 1024)  # the next record, at sector 3072
entry(3072, 0, 0x06, 64, 512)
entry(3072, 1, 0x05, 0, 1024)     # ... points back at the first
open(sys.argv[1], "wb").write(disk)
PY
mkfifo fifo
mkdir folder
head -c 1048576 /dev/urandom >random.img
# Random bytes that begin with no jump instruction, so that nothing in them looks like FAT.
printf '\x00' | dd of=random.img conv=notrunc status=none

reads=" (zirore reads FAT12, FAT16, FAT32 and exFAT)"
cases=(
  "ext4.img|ext4.img: an ext4 volume$reads"
  "ext2.img|ext2.img: an ext2 volume$reads"
  "iso.img|iso.img: an ISO 9660 volume$reads"
  "ntfs.img|ntfs.img: an NTFS volume$reads"
  "empty.img|empty.img: an empty file, not a disk image"
  "zeros.img|zeros.img: all zeros: no volume and no partition table"
  "written-zeros.img|written-zeros.img: all zeros: no volume and no partition table"
  "linux-mbr.img|linux-mbr.img: an MBR partition table with no FAT partition (@1 Linux (83h), @2 Linux swap (82h))"
  "linux-gpt.img|linux-gpt.img: a GPT partition table with no FAT partition (@1 Linux filesystem, @2 Linux swap)"
  "loop.img|loop.img: an MBR partition table that cannot be used: the chain of logical partitions loops back to sector 2048"
  "random.img|random.img: no FAT12, FAT16, FAT32 or exFAT volume and no partition table"
  "fifo|fifo: a FIFO (named pipe), not a disk image"
  "folder|folder: a directory, not a disk image"
  "/dev/null|/dev/null: a character device, not a disk image or block device"
)
if command -v qemu-img >/dev/null; then
  qemu-img create -q -f qcow2 disk.qcow2 8M || fail "qemu-img"
  cases+=("disk.qcow2|disk.qcow2: all zeros: no volume and no partition table")
fi
# Each case as the image argument and as --drive; the line is the whole of standard error.
check() {
  local what=$1 expected=$2
  shift 2
  local code=0
  timeout 1 "$ZIRORE" --headless "$@" </dev/null >out.txt 2>err.txt || code=$?
  [ "$code" = 2 ] || fail "$what: exit code $code, not 2 within a second ($(cat err.txt))"
  [ "$(cat err.txt)" = "zirore: $expected" ] || fail "$what: said '$(cat err.txt)'"
  [ ! -s out.txt ] || fail "$what: printed on standard output"
}
for c in "${cases[@]}"; do
  path=${c%%|*}
  line=${c#*|}
  check "$path as IMAGE" "$line" "$path"
  check "$path as --drive" "$line" --drive "A=$path" A:
  # --partitions refuses it alike; the tables without a FAT partition it lists instead.
  case $path in
    linux-*) ;;
    *) check "--partitions $path" "$line" --partitions "$path" ;;
  esac
done
# ... and what it can read it answers for with exit code 0: a volume of its own, a table.
mkfs.fat -C fat.img 1440 >/dev/null || fail "mkfs.fat"
"$ZIRORE" --partitions fat.img >out.txt 2>err.txt || fail "--partitions fat.img: $(cat err.txt)"
[ "$(cat out.txt)" = "fat.img: no partition table (a volume of its own, drive A:)" ] ||
  fail "--partitions fat.img said '$(cat out.txt)'"
"$ZIRORE" --partitions exfat.img >out.txt 2>err.txt || fail "--partitions exfat.img: $(cat err.txt)"
[ "$(cat out.txt)" = "exfat.img: no partition table (a volume of its own, drive A:)" ] ||
  fail "--partitions exfat.img said '$(cat out.txt)'"
"$ZIRORE" --partitions linux-mbr.img >out.txt 2>err.txt || fail "--partitions linux-mbr.img"
[ "$(cut -c1-2 out.txt | tr '\n' ' ')" = "@1 @2 " ] && [ ! -s err.txt ] ||
  fail "--partitions linux-mbr.img said '$(cat out.txt)'"

# ... while the answers from the shell read exFAT.
"$ZIRORE" exfat.img --headless --keys q >out.txt 2>err.txt || fail "exfat.img's map: $(cat err.txt)"
"$ZIRORE" exfat.img --report summary >out.txt 2>err.txt || fail "exfat.img --report: $(cat err.txt)"
grep -q '^fat_type  *exFAT$' out.txt || fail "exfat.img --report: $(cat out.txt)"

# A terminal: a pseudo-terminal's other end, held open while the program is given it.
python3 - "$ZIRORE" <<'PY' || fail "a terminal was not refused"
import os, pty, subprocess, sys
master, slave = pty.openpty()
name = os.ttyname(slave)
run = subprocess.run([sys.argv[1], "--headless", name], stdin=subprocess.DEVNULL,
                     capture_output=True, text=True, timeout=1)
want = "zirore: %s: a terminal, not a disk image\n" % name
if run.returncode != 2 or run.stderr != want:
    sys.exit("exit %d, said %r" % (run.returncode, run.stderr))
PY

# A command line that was meant to name an image: one helpful line, not "Error reading FAT".
for args in "" "-h" "/S" "missing.img"; do
  code=0
  # shellcheck disable=SC2086
  timeout 1 "$ZIRORE" --headless $args </dev/null >out.txt 2>err.txt || code=$?
  [ "$code" = 2 ] || fail "'zirore $args': exit code $code"
  grep -q 'no disk image given: zirore IMAGE \[file specification\] \[options\]' err.txt ||
    fail "'zirore $args' said '$(cat err.txt)'"
  [ "$(wc -l <err.txt)" = 1 ] && [ ! -s out.txt ] || fail "'zirore $args': more than one line"
done
grep -q '^zirore: missing.img: No such file or directory' err.txt || fail "missing.img: $(cat err.txt)"
# ... but a drive letter with nothing mounted is still the program's invalid drive.
code=0
timeout 1 "$ZIRORE" --headless A: </dev/null >out.txt 2>err.txt || code=$?
[ "$code" = 1 ] && [ "$(cat out.txt)" = $'Reading FAT...\nError reading FAT' ] ||
  fail "'zirore A:' with nothing mounted: exit $code, $(cat out.txt)"
grep -q 'mount an image with --drive A=IMAGE' err.txt || fail "no mount hint for A:"
echo "refusals: ok"
