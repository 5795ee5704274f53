#!/usr/bin/env bash
# Without any display (no DISPLAY, no --headless) graphics cannot start: the program prints
# "Graphics error:" and SDL's reason on the next line, then the exit banner, and exits 0.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
SAMPLE=$BUILD_DIR/sample.img
[ -f "$SAMPLE" ] || skip "no sample disk in $BUILD_DIR"

headless_run reference --drive "A=$SAMPLE" --keys q A:
code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
  timeout 30 "$ZIRORE" --drive "A=$SAMPLE" A: >"$WORK/nodisplay.out" 2>"$WORK/nodisplay.err" ||
  code=$?
[ "$code" = 0 ] || fail "exit code $code, want 0"

mapfile -t lines <"$WORK/nodisplay.out"
mapfile -t reference <"$WORK/reference.out"
n=${#lines[@]}
[ "$n" -ge 6 ] || fail "only $n lines printed"
[ "${lines[0]}" = "Reading FAT..." ] || fail "line 1 is \"${lines[0]}\""
[ "${lines[1]}" = "Reading directories..." ] || fail "line 2 is \"${lines[1]}\""
[ "${lines[2]}" = "Graphics error:" ] || fail "line 3 is \"${lines[2]}\""
reason=${lines[3]}
[ -n "$reason" ] || fail "no reason after \"Graphics error:\""
case "$reason" in Graphics\ error* | Reading* | No\ error) fail "\"$reason\" is no reason from SDL" ;; esac
# The banner: the same closing lines as after a normal run, and nothing between.
[ "$n" -eq 6 ] || fail "$n lines printed, want the reason and the two banner lines only"
[ "${lines[4]}" = "${reference[-2]}" ] && [ "${lines[5]}" = "${reference[-1]}" ] ||
  fail "the banner differs from a normal run's"
echo "no display: ok (SDL says: $reason)"
