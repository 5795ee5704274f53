#!/usr/bin/env bash
# A lone Esc is a key in every wait for a key in the terminal display: the query's timed
# answer box (which looks at the keyboard between pauses) closes on it and the next key is
# the program's; the key help, the command-line help, the information screen, the change
# dialog's line and the block-size prompt take it too.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools tmux python3 perl
source "$(dirname "$0")/term_lib.sh"
SAMPLE=$BUILD_DIR/sample.img
[ -f "$SAMPLE" ] || skip "no sample disk in $BUILD_DIR"

new_pane 80 25
start_in_pane "" --display term --drive "A=$SAMPLE" A:
wait_for "the map" $SCREEN has "$WORK/pane.txt" "▀"

# The answer box stands for five seconds unless a key closes it.
tm send-keys Enter
wait_for "the answer for cluster 0" $SCREEN has "$WORK/pane.txt" "0:  Reserved"
tm send-keys Escape
sleep 1.5
capture "$WORK/pane.txt"
$SCREEN has "$WORK/pane.txt" "0:  Reserved" >/dev/null && fail "the answer box stands after Esc"
tm send-keys F1
wait_for "the key help after the answer box" $SCREEN has "$WORK/pane.txt" "Active keys:"

# Each screen's wait, with a pause after Esc so that it stands alone. (An Esc and the next key
# sent together are Alt and that key, as in any terminal.)
esc() {
  tm send-keys Escape
  sleep 0.5
}
esc
wait_for "the map after the key help" $SCREEN has "$WORK/pane.txt" "▀"
tm send-keys F1 x
wait_for "the command-line help" $SCREEN has "$WORK/pane.txt" "Press any key"
esc
wait_for "the map after the command-line help" $SCREEN has "$WORK/pane.txt" "▀"
tm send-keys '?'
wait_for "the information screen" $SCREEN has "$WORK/pane.txt" "Press any key to continue..."
esc
wait_for "the map after the information screen" $SCREEN has "$WORK/pane.txt" "▀"
# The dialog's Esc erases the line typed so far; an empty line goes back to the map.
tm send-keys P
tm send-keys -l XYZ
wait_for "the change dialog" $SCREEN has "$WORK/pane.txt" "File name:  XYZ"
esc
capture "$WORK/pane.txt"
$SCREEN has "$WORK/pane.txt" "XYZ" >/dev/null && fail "the dialog's line stands after Esc"
tm send-keys Enter
wait_for "the map after the dialog" $SCREEN has "$WORK/pane.txt" "▀"
# The block-size prompt passes over Esc and takes the digit after it.
tm send-keys z
wait_for "the width prompt" $SCREEN has "$WORK/pane.txt" "Select width"
esc
tm send-keys 3
wait_for "the height prompt after Esc and 3" $SCREEN has "$WORK/pane.txt" "Select width  (1-9):  3"
esc
tm send-keys 3
wait_for "the map after the prompt" $SCREEN has "$WORK/pane.txt" "▀"
tm send-keys Escape
expect_back_at_shell "exit 0" "Esc at the map"
echo "Esc in the terminal: ok"
