#!/usr/bin/env bash
# The terminal display in tmux: the text screens equal the headless .txt snaps of the same keys,
# colours included; the map's colours per block equal the headless .png; the query answer and
# the box are readable; keys (PgDn, arrows, F1, Esc, Ctrl-letters, - and + on a FAT32 volume)
# work; 24-bit, 256 and 16 colours; a terminal too small, then enlarged; no CPU while idle; and
# after Esc, SIGTERM, SIGHUP and SIGINT the pane is back at its shell with `stty -a` unchanged.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools tmux python3 convert
SAMPLE=$BUILD_DIR/sample.img
[ -f "$SAMPLE" ] || skip "no sample disk in $BUILD_DIR"
HERE=$(cd "$(dirname "$0")" && pwd)
# The pane, its keys and captures: the helpers the terminal's tests share.
source "$HERE/term_lib.sh"
rgb() { convert "$1" -depth 8 "rgb:$2" || fail "cannot read $1"; }
# Starts the program in the pane with the environment and arguments given; its exit code and
# the terminal's settings before and after go to $WORK/code.txt, before.txt and after.txt. (In
# a subshell: the interactive shell drops the rest of a line whose job SIGINT killed.)
start_in_pane() {
  rm -f "$WORK/code.txt"
  run_in_pane "(stty -a >$WORK/before.txt; env $1 $ZIRORE ${*:2} 2>$WORK/term.err; echo \$? >$WORK/code.txt; stty -a >$WORK/after.txt)"
}
program_pid() {
  local shell_pid subshell_pid
  shell_pid=$(tm display -p '#{pane_pid}')
  subshell_pid=$(pgrep -P "$shell_pid" | head -n 1)
  [ -n "$subshell_pid" ] && pgrep -P "$subshell_pid" -f "$(basename "$ZIRORE")" | head -n 1
}
# Waits for the program to end, then checks its exit code, the shell back in the pane and the
# terminal's settings as before.
expect_back_at_shell() {
  local code=$1 what=$2 i
  for i in $(seq 1 100); do
    [ -s "$WORK/code.txt" ] && [ -s "$WORK/after.txt" ] && break
    sleep 0.1
  done
  [ -s "$WORK/code.txt" ] || fail "$what: the program did not end"
  [ "$(cat "$WORK/code.txt")" = "$code" ] || fail "$what: exit code $(cat "$WORK/code.txt"), want $code"
  wait_for_prompt
  expect_mouse_off "$what"
  # The size is the pane's, which a test may change on purpose; every setting else must hold.
  diff <(sed -E 's/rows [0-9]+; columns [0-9]+;//' "$WORK/before.txt") \
    <(sed -E 's/rows [0-9]+; columns [0-9]+;//' "$WORK/after.txt") >/dev/null ||
    fail "$what: stty -a differs afterwards"
  # (tmux brings lines of the alternate screen into the main one when a pane grows while it is
  # shown, so after a resize only the prompt is looked for.)
  [ "${3:-}" = resized ] && return 0
  tm capture-pane -p | grep -q '▀' && fail "$what: the map is still in the pane"
  return 0
}

# --- The text screens at 80 x 25, in 24-bit colour, against the headless snaps.
headless_run reference --drive "A=$SAMPLE" --keys \
  "F1 @snap=$WORK/help.txt @snap=$WORK/help.png Esc \
   ? @snap=$WORK/info.txt @snap=$WORK/info.png Esc \
   P text:XYZ Ctrl-A text:A:\\ @snap=$WORK/dialog.txt @snap=$WORK/dialog.png Ctrl-A Enter \
   z @snap=$WORK/prompt.txt @snap=$WORK/prompt.png 9 9 \
   F1 x @snap=$WORK/syntax.txt @snap=$WORK/syntax.png Esc Esc" A:
for s in help info dialog prompt syntax; do rgb "$WORK/$s.png" "$WORK/$s.rgb"; done

# Opens the map in a new COLS x ROWS pane, then the key help and the information screen, each
# the same cells as the headless snaps; `at` names the size in the failures.
help_and_info_in_pane() {
  local at=$3
  new_pane "$1" "$2"
  start_in_pane "COLORTERM=truecolor" --display term --drive "A=$SAMPLE" A:
  wait_for "the map$at" $SCREEN has "$WORK/pane.txt" "▀"
  tm send-keys F1
  wait_for "the key help$at" $SCREEN text "$WORK/pane.txt" "$WORK/help.txt" "$WORK/help.rgb"
  # (An Esc and the next key sent together would be read as Alt and that key, as in any terminal.)
  tm send-keys Escape
  wait_for "the map after the help$at" $SCREEN has "$WORK/pane.txt" "▀"
  tm send-keys '?'
  wait_for "the information screen$at" $SCREEN text "$WORK/pane.txt" "$WORK/info.txt" "$WORK/info.rgb"
  tm send-keys Escape
  wait_for "the map again$at" $SCREEN has "$WORK/pane.txt" "▀"
}
help_and_info_in_pane 80 25 ""
tm send-keys P
tm send-keys -l XYZ
tm send-keys C-a
tm send-keys -l 'A:\'
wait_for "the change dialog" $SCREEN text "$WORK/pane.txt" "$WORK/dialog.txt" "$WORK/dialog.rgb"
tm send-keys C-a Enter
wait_for "the map again" $SCREEN has "$WORK/pane.txt" "▀"
tm send-keys z
wait_for "the block-size prompt" $SCREEN text "$WORK/pane.txt" "$WORK/prompt.txt" "$WORK/prompt.rgb"
tm send-keys 9 9
wait_for "the map again" $SCREEN has "$WORK/pane.txt" "▀"
tm send-keys F1 x
wait_for "the command-line help" $SCREEN text "$WORK/pane.txt" "$WORK/syntax.txt" "$WORK/syntax.rgb"
tm send-keys Escape
wait_for "the map again" $SCREEN has "$WORK/pane.txt" "▀"
# A query answer is readable text on the map.
tm send-keys Right Right Right Enter
wait_for "the query answer" $SCREEN has "$WORK/pane.txt" '3:  \io.sys'
# No CPU while idle at the map.
sleep 5.2
pid=$(program_pid)
[ -n "$pid" ] || fail "no program in the pane"
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
before=$(ticks "$pid")
sleep 3
after=$(ticks "$pid")
[ $((after - before)) -le 1 ] || fail "idle at the map, the program used $((after - before)) ticks in 3 s"
tm send-keys Escape
expect_back_at_shell 0 "Esc"
[ -s "$WORK/term.err" ] && fail "standard error: $(cat "$WORK/term.err")"

# --- An error exit gives the terminal back too, and its lines reach standard error after it.
new_pane 80 25
start_in_pane "COLORTERM=truecolor" --display term --drive "A=$SAMPLE" A:
wait_for "the map before the error" $SCREEN has "$WORK/pane.txt" "▀"
tm send-keys P
tm send-keys -l 'B:'
tm send-keys Enter
expect_back_at_shell 1 "a drive that cannot be read"
grep -qx "Error reading FAT" "$WORK/term.err" || fail "no error line: $(cat "$WORK/term.err")"

# --- In a larger terminal the text screens stand at the top-left corner, the same cells.
help_and_info_in_pane 200 60 " at 200 x 60"
tm send-keys Right Right Right Enter
wait_for "the query answer at 200 x 60" $SCREEN has "$WORK/pane.txt" '3:  \io.sys'
tm send-keys Escape Escape
expect_back_at_shell 0 "Esc at 200 x 60"

# --- The map at 200 x 60 in 9 x 9 blocks on a FAT16 volume: each block's colour, after keys.
FAT16=$WORK/fat16.img
make_fat16_image "$FAT16"
headless_run maps --drive "A=$FAT16" --keys \
  "@snap=$WORK/map0.png PgDn @snap=$WORK/map1.png Down Right Right @snap=$WORK/map2.png \
   f @snap=$WORK/map3.png Home @snap=$WORK/map4.png q" A: /9
for m in 0 1 2 3 4; do rgb "$WORK/map$m.png" "$WORK/map$m.rgb"; done
new_pane 200 60
start_in_pane "COLORTERM=truecolor" --display term --drive "A=$FAT16" A: /9
wait_for "the first map" $SCREEN map "$WORK/pane.txt" "$WORK/map0.rgb" 640 480 9 0 0
$SCREEN sgr "$WORK/pane.txt" rgb || fail "24-bit colour expected"
tm send-keys PgDn
wait_for "the map after PgDn" $SCREEN map "$WORK/pane.txt" "$WORK/map1.rgb" 640 480 9 0 0
tm send-keys Down Right Right
wait_for "the box moved" $SCREEN map "$WORK/pane.txt" "$WORK/map2.rgb" 640 480 9 2 1
tm send-keys f
wait_for "the free clusters" $SCREEN map "$WORK/pane.txt" "$WORK/map3.rgb" 640 480 9 2 1
tm send-keys Home
wait_for "the map after Home" $SCREEN map "$WORK/pane.txt" "$WORK/map4.rgb" 640 480 9 2 1
# The progress line of a walk is drawn as characters too; it is seen while a walk lasts.
tm send-keys q
expect_back_at_shell 0 "q"

# --- A FAT32 volume in 9 x 9 blocks: - and + make each block stand for twice and half as many
# clusters, and each block's colour is the headless snap's after the same keys.
need_tools mcopy mmd mdel flock
FAT32=$("$HERE/../fixtures/make_fat32.sh" --cached "$BUILD_DIR/fat32_volumes" small) ||
  fail "the FAT32 volume cannot be made"
headless_run zoom --drive "A=$FAT32" --keys \
  "@snap=$WORK/zoom0.png - @snap=$WORK/zoom1.png - - @snap=$WORK/zoom2.png \
   + @snap=$WORK/zoom3.png + + @snap=$WORK/zoom4.png q" A: /9
for m in 0 1 2 3 4; do rgb "$WORK/zoom$m.png" "$WORK/zoom$m.rgb"; done
# Each key changes the picture (else a wait below would pass before the key is read), and the
# last + brings back the first one.
for m in 1 2 3 4; do
  cmp -s "$WORK/zoom$((m - 1)).rgb" "$WORK/zoom$m.rgb" && fail "zoom step $m changes nothing"
done
cmp -s "$WORK/zoom0.rgb" "$WORK/zoom4.rgb" || fail "+ after - does not bring back the first map"
new_pane 200 60
start_in_pane "COLORTERM=truecolor" --display term --drive "A=$FAT32" A: /9
wait_for "the FAT32 map" $SCREEN map "$WORK/pane.txt" "$WORK/zoom0.rgb" 640 480 9 0 0
tm send-keys -l -- -
wait_for "the map after -" $SCREEN map "$WORK/pane.txt" "$WORK/zoom1.rgb" 640 480 9 0 0
tm send-keys -l -- --
wait_for "the map after - -" $SCREEN map "$WORK/pane.txt" "$WORK/zoom2.rgb" 640 480 9 0 0
tm send-keys -l +
wait_for "the map after +" $SCREEN map "$WORK/pane.txt" "$WORK/zoom3.rgb" 640 480 9 0 0
tm send-keys -l ++
wait_for "the map after + +" $SCREEN map "$WORK/pane.txt" "$WORK/zoom4.rgb" 640 480 9 0 0
tm send-keys q
expect_back_at_shell 0 "q on FAT32"

# --- 256 and 16 colours: the nearest of each palette.
for depth in "256 TERM=xterm-256color COLORTERM=" "16 TERM=xterm COLORTERM="; do
  set -- $depth
  kind=$1
  new_pane 200 60
  start_in_pane "$2 $3" --display term --drive "A=$FAT16" A: /9
  wait_for "the map in $kind colours" $SCREEN depth "$WORK/pane.txt" "$WORK/map0.rgb" 640 480 9 "$kind"
  $SCREEN sgr "$WORK/pane.txt" "$kind" || fail "only $kind colours expected"
  tm send-keys Escape
  expect_back_at_shell 0 "Esc in $kind colours"
done

# --- The two-colour mode: black and white only.
new_pane 200 60
start_in_pane "COLORTERM=truecolor" --display term --mode 640x480x2 --drive "A=$FAT16" A:
wait_for "the monochrome map" $SCREEN has "$WORK/pane.txt" "▀"
grep -oE '[34]8;2;[0-9]+;[0-9]+;[0-9]+' "$WORK/pane.txt" | sed 's/^[34]8;2;//' | sort -u >"$WORK/mono.txt"
[ "$(tr '\n' ' ' <"$WORK/mono.txt")" = "0;0;0 255;255;255 " ] ||
  fail "two-colour mode shows $(tr '\n' ' ' <"$WORK/mono.txt")"
tm send-keys Escape
expect_back_at_shell 0 "Esc in two colours"

# --- Signals and a closed terminal give the terminal back.
for signal in TERM:143 HUP:129 INT:130; do
  name=${signal%%:*}
  code=${signal##*:}
  new_pane 80 25
  start_in_pane "COLORTERM=truecolor" --display term --drive "A=$SAMPLE" A:
  wait_for "the map before SIG$name" $SCREEN has "$WORK/pane.txt" "▀"
  tm send-keys F1
  wait_for "the key help before SIG$name" $SCREEN text "$WORK/pane.txt" "$WORK/help.txt" "$WORK/help.rgb"
  kill -s "$name" "$(program_pid)" || fail "cannot send SIG$name"
  expect_back_at_shell "$code" "SIG$name"
done

# --- Too small, then large enough: one line asks for more room, then the program goes on.
new_pane 70 20
start_in_pane "COLORTERM=truecolor" --display term --drive "A=$SAMPLE" A:
wait_for "the request to enlarge" $SCREEN has "$WORK/pane.txt" "zirore: enlarge the terminal to 80 x 25 (now 70 x 20)"
tm send-keys F1  # not for the program while it cannot be shown
sleep 0.5
tm resize-window -x 80 -y 25
wait_for "the map after enlarging" $SCREEN has "$WORK/pane.txt" "▀"
tm send-keys F1
wait_for "the key help after enlarging" $SCREEN text "$WORK/pane.txt" "$WORK/help.txt" "$WORK/help.rgb"
tm send-keys Escape Escape
expect_back_at_shell 0 "Esc after enlarging" resized

# --- The automatic choice: the terminal when there is no display and the shell is a terminal;
# the graphics error and a hint when there is neither.
new_pane 80 25
start_in_pane "-u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor" --drive "A=$SAMPLE" A:
wait_for "the map chosen by itself" $SCREEN has "$WORK/pane.txt" "▀"
tm send-keys Escape
expect_back_at_shell 0 "Esc after the automatic choice"
code=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$ZIRORE" --drive "A=$SAMPLE" A: </dev/null \
  >"$WORK/none.out" 2>"$WORK/none.err" || code=$?
[ "$code" = 0 ] || fail "with no display and no terminal: exit code $code"
grep -qx "Graphics error:" "$WORK/none.out" || fail "no graphics error"
grep -q -- "--display term" "$WORK/none.err" && grep -q -- "--headless" "$WORK/none.err" ||
  fail "no hint naming --display term and --headless: $(cat "$WORK/none.err")"
[ "$(grep -c zirore: "$WORK/none.err")" = 1 ] || fail "more than one hint line"
echo "terminal display: ok"
