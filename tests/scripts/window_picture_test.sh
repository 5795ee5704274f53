#!/usr/bin/env bash
# Keys typed into the real window change the picture exactly as the same keys in a headless
# key script change the snap: at scale 1 pixel for pixel, at scale 2 every pixel doubled.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools Xvfb xdotool import compare convert identify
start_display
IMAGE=$WORK/fat16.img
make_fat16_image "$IMAGE"

# Block size 9 gives several screens, so that PgDn scrolls; 3 then changes the block size.
headless_run reference --drive "A=$IMAGE" \
  --keys "@snap=$WORK/start.png PgDn Down Right @snap=$WORK/moved.png 3 @snap=$WORK/small.png q" \
  A: /9
[ -n "$(pixel_difference "$WORK/start.png" "$WORK/moved.png" | grep -v '^0$')" ] ||
  fail "PgDn Down Right did not change the headless picture"

for scale in 1 2; do
  if [ "$scale" = 1 ]; then
    for p in start moved small; do cp "$WORK/$p.png" "$WORK/want_$p.png"; done
  else
    for p in start moved small; do convert "$WORK/$p.png" -sample 200% "$WORK/want_$p.png"; done
  fi
  start_program "window$scale" --drive "A=$IMAGE" --scale "$scale" A: /9
  wait_window
  wait_picture "$WORK/want_start.png"
  read -r width height < <(picture_size "$WORK/shot.png")
  [ "$width" = $((640 * scale)) ] && [ "$height" = $((480 * scale)) ] ||
    fail "window is ${width}x$height at scale $scale"
  type_keys Next Down Right
  wait_picture "$WORK/want_moved.png"
  type_keys 3
  wait_picture "$WORK/want_small.png"
  type_keys Escape
  wait_exit 20
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE at scale $scale"
done
# An exFAT card a real driver wrote: the same keys, - among them, give the headless pictures.
SAMPLE=$(dirname "$0")/../../../shared/samples/exfat/card4k.img.xz
if [ -f "$SAMPLE" ]; then
  need_tools xz
  EXFAT=$WORK/card4k.img
  xz -dc "$SAMPLE" | dd of="$EXFAT" conv=sparse status=none || fail "cannot decompress $SAMPLE"
  headless_run exfat --keys \
    "@snap=$WORK/ex_start.png PgDn Down Right @snap=$WORK/ex_moved.png - @snap=$WORK/ex_k2.png q" \
    "$EXFAT" /9
  start_program exfat_window "$EXFAT" --scale 1 /9
  wait_window
  wait_picture "$WORK/ex_start.png"
  type_keys Next Down Right
  wait_picture "$WORK/ex_moved.png"
  type_keys minus
  wait_picture "$WORK/ex_k2.png"
  type_keys Escape
  wait_exit 20
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE on exFAT"
fi
echo "window pictures: ok"
