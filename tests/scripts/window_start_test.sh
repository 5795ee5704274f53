#!/usr/bin/env bash
# The window driver starts graphics: the window shows the same map as the off-screen driver,
# and Esc ends the program with the exit banner and exit code 0.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools Xvfb xdotool import compare convert
SAMPLE=$BUILD_DIR/sample.img
[ -f "$SAMPLE" ] || skip "no sample disk in $BUILD_DIR"
start_display

headless_run reference --drive "A=$SAMPLE" --keys "@snap=$WORK/map.png q" A:
start_program window --drive "A=$SAMPLE" --scale 1 A:
wait_window
wait_picture "$WORK/map.png"
type_keys Escape
wait_exit 20
[ "$EXIT_CODE" = 0 ] || fail "Esc ended the window run with exit code $EXIT_CODE"

# Both runs print the same lines: the reading messages, then the banner.
grep -qx 'Reading FAT\.\.\.' "$WORK/window.out" || fail "no \"Reading FAT...\" line"
grep -qx 'Reading directories\.\.\.' "$WORK/window.out" || fail "no \"Reading directories...\" line"
[ "$(wc -l <"$WORK/reference.out")" -ge 4 ] || fail "the headless run printed no banner"
diff <(tail -n 2 "$WORK/reference.out") <(tail -n 2 "$WORK/window.out") >/dev/null ||
  fail "the window run does not end with the exit banner"
echo "window start and Esc: ok"
