#!/usr/bin/env bash
# The mouse in the terminal display, its SGR reports typed into tmux as keys: a click boxes the
# block under its cell and answers, the wheel scrolls rows of blocks and with Ctrl changes the
# clusters a block holds, each picture the headless snap of the same pointer tokens; a click on
# a text screen is any key; hostile reports (huge numbers, cut off, outside the map) change
# nothing. With --status-line the last row says what is under the pointer, or the box.
# Every way out turns the mouse reporting off again (term_lib's expect_back_at_shell).
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools tmux python3 perl convert
source "$(dirname "$0")/term_lib.sh"
rgb() { convert "$1" -depth 8 "rgb:$2" || fail "cannot read $1"; }
IMAGE=$WORK/fat16.img
make_fat16_image "$IMAGE"

# 200 x 60 cells over 640 x 480 pixels: cell (32, 7) from 1 shows pixel (100, 51), block 11, 5
# of the 70-column grid of 9 x 9 blocks, cluster 361.
mouse() { tm send-keys -l "$1"; }
headless_run reference --drive "A=$IMAGE" --keys "click:100,51 Esc @snap=$WORK/clicked.png \
  wheel:1 @snap=$WORK/wheeled.png ctrl-wheel:1 @snap=$WORK/zoomed.png q" A: /9
for p in clicked wheeled zoomed; do rgb "$WORK/$p.png" "$WORK/$p.rgb"; done
new_pane 200 60
start_in_pane "" --display term --drive "A=$IMAGE" A: /9
wait_for "the map" $SCREEN has "$WORK/pane.txt" "▀"
[ "$(mouse_flags)" = 0011 ] || fail "the mouse reporting is not on while the map is shown: $(mouse_flags)"
mouse $'\e[<0;32;7M'
wait_for "the answer for the clicked block" $SCREEN has "$WORK/pane.txt" '361:  \DOCS\file22.bin'
tm send-keys Escape
wait_for "the box on the clicked block" $SCREEN map "$WORK/pane.txt" "$WORK/clicked.rgb" 640 480 9 11 5
# Reports that are none: past 65535, cut off by another, on the position indicator, beyond
# the pane, a release,
# the extra buttons; the next key is still the program's.
mouse $'\e[<0;99999999999999;7M\e[<0;12\e[<0;199;7M\e[<0;32;61M\e[<0;201;1M\e[<0;1;1m\e[<128;1;1M'
sleep 0.5
wait_for "the map as it was" $SCREEN map "$WORK/pane.txt" "$WORK/clicked.rgb" 640 480 9 11 5
mouse $'\e[<65;50;20M'
wait_for "the map a wheel's notch down" $SCREEN map "$WORK/pane.txt" "$WORK/wheeled.rgb" 640 480 9 11 5
mouse $'\e[<81;50;20M'
wait_for "the map with Ctrl and the wheel" $SCREEN map "$WORK/pane.txt" "$WORK/zoomed.rgb" 640 480 9 11 5
# A click on a text screen where any key will do: the command-line help gives the map back.
tm send-keys F1 x
wait_for "the command-line help" $SCREEN has "$WORK/pane.txt" "Press any key to return"
mouse $'\e[<0;5;5M'
wait_for "the map after a click on the help" $SCREEN map "$WORK/pane.txt" "$WORK/zoomed.rgb" 640 480 9 11 5
tm send-keys q
expect_back_at_shell "exit 0" "q after the mouse"

# The status line: the last of 60 rows; the map the 59 above it, the mouse's moves reported.
status_row() { tm capture-pane -p | sed -n 60p | sed 's/ *$//'; }
expect_status() {
  local i
  for i in $(seq 1 60); do
    [ "$(status_row)" = "$1" ] && return 0
    sleep 0.15
  done
  fail "the status line reads '$(status_row)', want '$1'"
}
start_in_pane "" --display term --status-line --drive "A=$IMAGE" A: /9
wait_for "the map with a status line" $SCREEN has "$WORK/pane.txt" "▀"
[ "$(mouse_flags)" = 1001 ] || fail "the mouse's moves are not reported: $(mouse_flags)"
expect_status "A:  FAT16  block 1 cluster, 9x9 px  box 0: Reserved"
# Over 59 rows, cell (32, 7) shows pixel (100, 52): cluster 361 still. Row 60 is no block.
mouse $'\e[<35;32;7M'
expect_status "A:  FAT16  block 1 cluster, 9x9 px  pointer 361: Used"
mouse $'\e[<35;32;60M'
expect_status "A:  FAT16  block 1 cluster, 9x9 px  box 0: Reserved"
tm send-keys Down Right
expect_status "A:  FAT16  block 1 cluster, 9x9 px  box 71: Used"
tm send-keys -
expect_status "A:  FAT16  block 2 clusters, 9x9 px  box 142-143: Used"
# The help screen has no status.
tm send-keys F1
wait_for "the key help" $SCREEN has "$WORK/pane.txt" "Active keys:"
expect_status ""
tm send-keys Escape
expect_status "A:  FAT16  block 2 clusters, 9x9 px  box 142-143: Used"
# A signal, as any way out, gives the terminal back with its mouse reporting off.
kill -s TERM "$(program_pid)" || fail "cannot send SIGTERM"
expect_back_at_shell "signal 15" "SIGTERM with the status line"
echo "the pointer in the terminal: ok"
