#!/usr/bin/env bash
# The mouse in the real window does what the key script's pointer tokens do headless: a click
# boxes its block and answers, the wheel scrolls rows of blocks, with Ctrl it changes the
# clusters a block holds; at scale 2 every window pixel is half a picture pixel. With
# --status-line the window has a strip below the picture that says what is under the pointer,
# or under the box when the pointer is elsewhere, and the picture above it is the snap's.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools Xvfb xdotool import compare convert identify python3
FONT=$BUILD_DIR/fonts/default8x16.psf
[ -f "$FONT" ] || skip "no font in $BUILD_DIR/fonts"
start_display
IMAGE=$WORK/fat16.img
make_fat16_image "$IMAGE"

# /9: 70 columns of 9 x 9 blocks. Pixel (100, 50) is in cluster 5 x 70 + 11 = 361, a file's;
# pixel (544, 382) in 42 x 70 + 60 = 3000, free.
headless_run reference --drive "A=$IMAGE" --keys "@snap=$WORK/start.png click:100,50 \
  @snap=$WORK/clicked.png Esc wheel:1 @snap=$WORK/wheeled.png ctrl-wheel:1 \
  @snap=$WORK/zoomed.png q" A: /9
headless_run free --drive "A=$IMAGE" --keys "click:544,382 @snap=$WORK/free.png q" A: /9
for p in clicked wheeled zoomed free; do
  [ "$(pixel_difference "$WORK/start.png" "$WORK/$p.png")" != 0 ] ||
    fail "the headless $p picture is the start picture"
done

# The pointer away from the window, where it reports nothing.
park() { timeout 10 xdotool mousemove 1275 1019 || fail "xdotool cannot move the pointer"; }
point() { timeout 10 xdotool mousemove --window "$WID" "$1" "$2" || fail "cannot point at $1,$2"; }

park
for p in start clicked wheeled zoomed; do convert "$WORK/$p.png" -sample 200% "$WORK/want_$p.png"; done
start_program scale2 --drive "A=$IMAGE" --scale 2 A: /9
wait_window
wait_picture "$WORK/want_start.png"
point 200 100
timeout 10 xdotool click 1 || fail "xdotool cannot click"
wait_picture "$WORK/want_clicked.png"
type_keys Escape
timeout 10 xdotool click 5 || fail "xdotool cannot turn the wheel"
wait_picture "$WORK/want_wheeled.png"
timeout 10 xdotool keydown ctrl click 5 keyup ctrl || fail "xdotool cannot turn the wheel"
wait_picture "$WORK/want_zoomed.png"
park
type_keys q
wait_exit 20
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after the mouse at scale 2"

# The status line at scale 1: a 16-pixel strip below the 640 x 480 picture.
strip() {
  python3 "$(dirname "$0")/status_strip.py" "$FONT" 640 "$1" "$WORK/strip.rgb" &&
    convert -size 640x16 -depth 8 rgb:"$WORK/strip.rgb" "$WORK/$2.png" ||
    fail "cannot draw the strip $2"
}
strip "A:  FAT16  block 1 cluster, 9x9 px  box 0: Reserved" box0
strip "A:  FAT16  block 1 cluster, 9x9 px  pointer 3000: Free" pointer3000
strip "A:  FAT16  block 1 cluster, 9x9 px  box 3000: Free" box3000
start_program status --drive "A=$IMAGE" --scale 1 --status-line A: /9
wait_window
wait_picture "$WORK/start.png" -crop 640x480+0+0
read -r width height < <(picture_size "$WORK/shot.png")
[ "$width" = 640 ] && [ "$height" = 496 ] || fail "the window with its status line is ${width}x$height"
wait_picture "$WORK/box0.png" -crop 640x16+0+480
point 544 382
wait_picture "$WORK/pointer3000.png" -crop 640x16+0+480
timeout 10 xdotool click 1 || fail "xdotool cannot click"
wait_picture "$WORK/free.png" -crop 640x480+0+0
park
wait_picture "$WORK/box3000.png" -crop 640x16+0+480
type_keys Escape q
wait_exit 20
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after the status line"
echo "window pointer: ok"
