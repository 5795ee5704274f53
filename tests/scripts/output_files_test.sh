#!/usr/bin/env bash
# What the program writes (--export-map, @snap) never lands on an image it reads, by whatever
# name, nor on anything but a regular file or a new name: refused at once with one line and
# exit code 2, every image byte for byte as it was, nothing waiting on a FIFO. An existing file
# of the user's is replaced whole, and a write that fails half-way leaves it as it was with no
# temporary file beside it.
ZIRORE=$(realpath "$1")
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools mkfs.fat sfdisk sha256sum timeout
SAMPLE=$(realpath "$BUILD_DIR/sample.img")
[ -f "$SAMPLE" ] || skip "no sample disk"
cd "$WORK" || fail "no scratch directory"

mkfs.fat -C -n FLOPPY f12.img 1440 >/dev/null || fail "mkfs.fat"
cp f12.img v.img
cp f12.img v.png
cp f12.img second.img
ln -s v.img link.png
ln v.img hard.png
truncate -s 16M disk.img
printf 'label: dos\nstart=2048, size=8192, type=6\nstart=10240, type=6\n' | sfdisk -q disk.img ||
  fail "sfdisk"
mkfs.fat --offset 2048 -n PART1 disk.img 4096 >/dev/null 2>&1 || fail "mkfs.fat @1"
mkfs.fat --offset 10240 -n PART2 disk.img 4096 >/dev/null 2>&1 || fail "mkfs.fat @2"
mkdir folder
mkfifo fifo
images=(f12.img v.img v.png second.img disk.img)
sha256sum "${images[@]}" >images.sha256

# A block device node of a number no driver has (local and experimental use): nothing could be
# written to it even if it were opened. Only root may make one; without it the case is left out.
block=
if mknod block b 60 7 2>/dev/null; then block=block; fi

image="it is a disk image being read"
# how the volumes are mounted | the output | the reason
cases=(
  "--drive A=v.img|v.img|$image"
  "v.png|v.png|$image"
  "--drive A=v.img|link.png|$image"
  "--drive A=v.img|hard.png|$image"
  "--drive A=v.img|./folder/../v.img|$image"
  "--drive A=f12.img --drive B=second.img|second.img|$image"
  "disk.img@2|disk.img|$image"
  "--drive C=disk.img@@1048576|disk.img|$image"
  "disk.img|disk.img|$image"
  "--drive A=f12.img|folder|a directory, not a regular file"
  "--drive A=f12.img|fifo|a FIFO (named pipe), not a regular file"
  "--drive A=f12.img|/dev/null|a character device, not a regular file"
  "--drive A=f12.img|/dev/zero|a character device, not a regular file"
)
[ -n "$block" ] && cases+=("--drive A=f12.img|block|a block device, not a regular file")

n=0
for c in "${cases[@]}"; do
  IFS='|' read -r mount output reason <<<"$c"
  # A snap's name ends in .png: a link of that name leads to the others.
  snap=$output
  if [ "${output%.png}" = "$output" ]; then
    snap=link$((++n)).png
    ln -s "$output" "$snap"
  fi
  # shellcheck disable=SC2086  # the words of $mount are the options
  timeout 10 "$ZIRORE" $mount --export-map "$output" >export.out 2>export.err
  rc=$?
  [ "$rc" = 2 ] || fail "--export-map $output ($mount): exit code $rc"
  [ "$(cat export.err)" = "zirore: cannot write the picture $output: $reason" ] ||
    fail "--export-map $output ($mount): $(cat export.err)"
  [ -s export.out ] && fail "--export-map $output ($mount): an answer was printed"
  # shellcheck disable=SC2086
  timeout 10 "$ZIRORE" --headless $mount --keys "@snap=$snap q" >snap.out 2>snap.err
  rc=$?
  [ "$rc" = 2 ] || fail "@snap=$snap ($mount): exit code $rc"
  [ "$(cat snap.err)" = "zirore: cannot write the snap $snap: $reason" ] ||
    fail "@snap=$snap ($mount): $(cat snap.err)"
  grep -q "nothing was written" snap.out && fail "@snap=$snap ($mount): the exit banner"
  [ "$snap" = "$output" ] || [ -L "$snap" ] || fail "@snap=$snap: the link is gone"
  sha256sum --quiet -c images.sha256 || fail "an image changed after $output ($mount)"
done
[ -L link.png ] && [ -p fifo ] && [ -d folder ] && [ -z "$(ls -A folder)" ] ||
  fail "a refused output changed"
[ "$(stat -c %h v.img)" = 2 ] || fail "the hard link is gone"

# The user's own files are replaced whole, keeping their mode; nothing else is left behind.
printf 'an old picture' >old.png
chmod 640 old.png
"$ZIRORE" --drive A=f12.img --export-map old.png 2>export.err || fail "--export-map old.png"
"$ZIRORE" --headless --drive A=f12.img --keys "@snap=old-snap.png q" A: >/dev/null 2>snap.err ||
  fail "@snap=old-snap.png"
cp old-snap.png previous-snap.png
"$ZIRORE" --headless --drive A=f12.img --keys "? @snap=old-snap.png Esc q" A: >/dev/null ||
  fail "@snap over a snap"
for f in old.png old-snap.png; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "$f is no PNG"
done
[ "$(stat -c %a old.png)" = 640 ] || fail "old.png's mode: $(stat -c %a old.png)"
cmp -s old-snap.png previous-snap.png && fail "the snap was not replaced"
# A picture down a pipe (process substitution) is written as it comes.
"$ZIRORE" --drive A=f12.img --export-map >(cat >piped.png) || fail "a piped picture"
wait $!
cmp -s piped.png old.png || fail "the piped picture differs"

# Files may grow no larger than 1 KiB: the picture and the snap fail half-way.
cp old.png kept.png
sha256sum kept.png >kept.sha256
: >limit.err
before=$(ls -A)
(trap '' XFSZ; ulimit -f 1; "$ZIRORE" --drive A="$SAMPLE" --export-map kept.png 2>limit.err)
rc=$?
[ "$rc" = 1 ] || fail "a picture that fails half-way: exit code $rc"
[ "$(cat limit.err)" = "zirore: cannot write the picture kept.png: File too large" ] ||
  fail "a picture that fails half-way: $(cat limit.err)"
(trap '' XFSZ; ulimit -f 1
  "$ZIRORE" --headless --drive A="$SAMPLE" --keys "@snap=kept.png q" A: >/dev/null 2>limit.err)
rc=$?
[ "$rc" = 2 ] || fail "a snap that fails half-way: exit code $rc"
[ "$(cat limit.err)" = "zirore: cannot write the snap kept.png: File too large" ] ||
  fail "a snap that fails half-way: $(cat limit.err)"
sha256sum --quiet -c kept.sha256 || fail "the old file changed"
[ "$(ls -A)" = "$before" ] || fail "files left behind: $(diff <(echo "$before") <(ls -A))"
echo "output files: ok"
