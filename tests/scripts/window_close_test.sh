#!/usr/bin/env bash
# Closing the window, as a window manager asks a client to, ends the program from whatever
# screen it is on: the map, the key help, the block-size prompt, the information screen. Each
# time the exit banner is printed and the exit code is 0.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools Xvfb xdotool import compare convert
SAMPLE=$BUILD_DIR/sample.img
[ -f "$SAMPLE" ] || skip "no sample disk in $BUILD_DIR"
build_close_helper
start_display

headless_run reference --drive "A=$SAMPLE" \
  --keys "@snap=$WORK/map.png F1 @snap=$WORK/help.png Esc Z @snap=$WORK/prompt.png 9 9 ? @snap=$WORK/info.png Esc q" A:

close_on() {
  local screen=$1 picture=$2
  shift 2
  start_program "close_$screen" --drive "A=$SAMPLE" --scale 1 A:
  wait_window
  wait_picture "$WORK/map.png"
  [ $# -gt 0 ] && type_keys "$@"
  wait_text_or_map "$picture"
  "$WORK/send_wm_delete" "$WID" || fail "could not send the close request"
  wait_exit 20
  [ "$EXIT_CODE" = 0 ] || fail "closing on the $screen gave exit code $EXIT_CODE"
  diff <(tail -n 2 "$WORK/reference.out") <(tail -n 2 "$WORK/close_$screen.out") >/dev/null ||
    fail "closing on the $screen printed no exit banner"
}

# A text screen is smaller than the window and stands in its middle.
wait_text_or_map() {
  local picture=$1 w h
  read -r w h < <(picture_size "$picture")
  wait_picture "$picture" -gravity center -crop "${w}x${h}+0+0"
}

close_on map "$WORK/map.png"
close_on help "$WORK/help.png" F1
close_on prompt "$WORK/prompt.png" z
close_on info "$WORK/info.png" question
echo "window close: ok"
