#!/usr/bin/env bash
# Under a memory limit (ulimit -v, set in a child process) the window either works or the run
# ends with the designed "Graphics error:", exit code 0: never a signal. With enough memory for
# SDL and the window's picture, it shows the same map as the off-screen driver.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools Xvfb xdotool import compare convert
SAMPLE=$BUILD_DIR/sample.img
[ -f "$SAMPLE" ] || skip "no sample disk in $BUILD_DIR"
# AddressSanitizer reserves terabytes of address space for its shadow: no ulimit -v leaves it
# room, so this test belongs to the plain build.
if ldd "$ZIRORE" 2>/dev/null | grep -q libasan; then skip "built with AddressSanitizer"; fi
start_display

headless_run reference --drive "A=$SAMPLE" --keys "@snap=$WORK/map.png q" A:

# Runs the program with at most $1 MB of address space; its exit code in LIMITED_CODE.
limited_run() {
  local mb=$1
  shift
  LIMITED_CODE=0
  (ulimit -v $((mb * 1024)) && exec timeout 30 "$ZIRORE" "$@") \
    >"$WORK/limit$mb.out" 2>"$WORK/limit$mb.err" || LIMITED_CODE=$?
}

for mb in 10 20 24 28 30 32 36 40 64 128 256 300 512 1000 2000 4000; do
  limited_run "$mb" --drive "A=$SAMPLE" --scale 1 --keys q A:
  [ "$LIMITED_CODE" = 0 ] || fail "under $mb MB the run ended with exit code $LIMITED_CODE"
  if grep -qx 'Graphics error:' "$WORK/limit$mb.out"; then
    [ "$mb" -lt 40 ] || fail "under $mb MB: $(grep -A1 'Graphics error:' "$WORK/limit$mb.out" | tail -n 1)"
    # The designed ending: the library's reason on the next line, then the banner.
    [ "$(grep -A1 -x 'Graphics error:' "$WORK/limit$mb.out" | tail -n 1)" != "" ] ||
      fail "under $mb MB the graphics error gives no reason"
  fi
  tail -n 1 "$WORK/limit$mb.out" | grep -q 'nothing was written' ||
    fail "under $mb MB the run did not end with the exit banner"
done

# Where OpenGL's software rasteriser used to crash, the window draws the map.
for mb in 300 1000; do
  ZPID=
  (ulimit -v $((mb * 1024)) && exec timeout 60 "$ZIRORE" --drive "A=$SAMPLE" --scale 1 A:) \
    >"$WORK/shown$mb.out" 2>"$WORK/shown$mb.err" &
  ZPID=$!
  wait_window
  wait_picture "$WORK/map.png"
  type_keys Escape
  wait_exit 20
  [ "$EXIT_CODE" = 0 ] || fail "under $mb MB Esc ended the window with exit code $EXIT_CODE"
done
echo "window under memory limits: ok"
