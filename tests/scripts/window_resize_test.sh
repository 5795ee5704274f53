#!/usr/bin/env bash
# The window under a window manager: its title names the image; a --scale larger than the
# screen is reduced with one line on standard error; resized, the window keeps the picture at
# the largest whole-number scale that fits, centred on black.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools Xvfb xdotool xprop import compare convert identify
SAMPLE=$BUILD_DIR/sample.img
[ -f "$SAMPLE" ] || skip "no sample disk in $BUILD_DIR"
start_display 1600x1200
start_window_manager

headless_run reference --drive "A=$SAMPLE" --keys "@snap=$WORK/map.png q" A:
convert "$WORK/map.png" -sample 200% "$WORK/double.png"

# The virtual screen is 1600 x 1200: scale 2 fits 640 x 480, scale 3 does not.
start_program big "$SAMPLE" --scale 3
wait_window
title=$(xdotool getwindowname "$WID")
[ "$title" = "ZIRORE — sample.img" ] || fail "the window's title is '$title'"
eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 960 ] || fail "--scale 3 gave a ${WIDTH}x$HEIGHT window"
grep -qx 'zirore: --scale 3 does not fit the screen (1600x1200); using --scale 2' "$WORK/big.err" ||
  fail "no line on standard error for the reduced scale"
[ "$(wc -l <"$WORK/big.err")" = 1 ] || fail "more than one line on standard error"
# A key typed while the disk is still being read is not the map's: wait for the map first.
wait_picture "$WORK/double.png"
type_keys Escape
wait_exit 20

start_program resized --drive "A=$SAMPLE" --scale 1 A:
wait_window
# (window width, height, scale that fits): the picture stands in the middle of each.
for size in "1290 970 2" "1000 700 1" "700 1000 1" "640 480 1"; do
  read -r w h scale <<<"$size"
  timeout 10 xdotool windowsize --sync "$WID" "$w" "$h" >/dev/null 2>&1 ||
    timeout 10 xdotool windowsize "$WID" "$w" "$h" || fail "xdotool could not resize"
  pw=$((640 * scale))
  ph=$((480 * scale))
  x=$(((w - pw) / 2))
  y=$(((h - ph) / 2))
  want=$WORK/map.png
  [ "$scale" = 2 ] && want=$WORK/double.png
  wait_picture "$want" -crop "${pw}x$ph+$x+$y"
  read -r sw sh < <(picture_size "$WORK/shot.png")
  [ "$sw" = "$w" ] && [ "$sh" = "$h" ] || fail "the window is ${sw}x$sh, not ${w}x$h"
  # Everything outside the picture is black.
  border=$(convert "$WORK/shot.png" -fill black -draw "rectangle $x,$y $((x + pw - 1)),$((y + ph - 1))" \
    -format '%[fx:maxima]' info:)
  [ "$border" = 0 ] || fail "the border of a ${w}x$h window is not black"
done
type_keys Escape
wait_exit 20
[ "$EXIT_CODE" = 0 ] || fail "Esc ended the resized window with exit code $EXIT_CODE"
echo "window title, scale and resize: ok"
