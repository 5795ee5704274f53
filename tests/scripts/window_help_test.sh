#!/usr/bin/env bash
# Every way through the key help works in the window: F1, then a key for the command-line help
# (an arrow, a letter), back with any key (also q and Esc, which must not end the program), or
# straight back with Esc. Each screen matches the headless one; the program stays up until
# the final Esc and exits 0.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools Xvfb xdotool import compare convert identify
SAMPLE=$BUILD_DIR/sample.img
[ -f "$SAMPLE" ] || skip "no sample disk in $BUILD_DIR"
start_display

# Each step: the xdotool keys for the window, the key script tokens for the reference, and
# the name of the picture it must show.
steps=(
  "Right Right|Right Right|map"
  "F1|F1|help"
  "Left|Left|syntax"
  "q|q|map_after"
  "F1|F1|help2"
  "Escape|Esc|map_after2"
  "F1|F1|help3"
  "a|a|syntax2"
  "Escape|Esc|map_after3"
  "F1|F1|help4"
  "F1|F1|syntax3"
  "Return|Enter|map_after4"
)
script=
for step in "${steps[@]}"; do
  IFS='|' read -r _ tokens name <<<"$step"
  script+="$tokens @snap=$WORK/$name.png "
done
headless_run reference --drive "A=$SAMPLE" --keys "${script}q" A:

# The screens must really differ, or matching them would prove nothing.
[ "$(pixel_difference "$WORK/help.png" "$WORK/syntax.png")" != 0 ] || fail "help = syntax"
[ "$(pixel_difference "$WORK/map.png" "$WORK/map_after.png")" = 0 ] ||
  fail "the headless map differs after the help"

start_program window --drive "A=$SAMPLE" --scale 1 A:
wait_window
for step in "${steps[@]}"; do
  IFS='|' read -r keys _ name <<<"$step"
  # shellcheck disable=SC2086
  type_keys $keys
  read -r w h < <(picture_size "$WORK/$name.png")
  wait_picture "$WORK/$name.png" -gravity center -crop "${w}x${h}+0+0"
  program_up || fail "the program ended after $keys"
done
type_keys Escape
wait_exit 20
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "window help keys: ok"
