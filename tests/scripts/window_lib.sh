# Shared by the window tests: a private X server, the program in its window, keys typed into it
# and pictures taken of it. Sourced, never run by itself. Every wait has a limit, so that a test
# that goes wrong fails instead of hanging.
#
# The sourcing script sets ZIRORE (the program) and BUILD_DIR, then calls need_tools and
# start_display.

set -u

WINDOW_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zirore-window.XXXXXX")
XVFB_PID=
WM_PID=
ZPID=
WID=

cleanup() {
  if [ -n "$ZPID" ] && kill -0 "$ZPID" 2>/dev/null; then kill "$ZPID" 2>/dev/null; fi
  if [ -n "$WM_PID" ]; then kill "$WM_PID" 2>/dev/null; wait "$WM_PID" 2>/dev/null; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$WORK"/*.out "$WORK"/*.err; do
    [ -s "$f" ] && { echo "--- $f" >&2; head -c 4000 "$f" >&2; }
  done
  exit 1
}

skip() {
  echo "SKIP: $*" >&2
  exit 77
}

# Skips the test when a program it needs is missing.
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
}

# Starts Xvfb (screen $1, default 1280x1024) on a display number it picks itself and waits
# until it accepts clients.
start_display() {
  local fifo="$WORK/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp -noreset 3>"$fifo" \
    >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local number
  number=$(timeout 20 head -n 1 "$fifo") || fail "Xvfb did not start"
  [ -n "$number" ] || fail "Xvfb gave no display number"
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER
}

# Starts a window manager on the display (resizing, decorations), and waits until it runs.
start_window_manager() {
  need_tools openbox
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  WM_PID=$!
  local tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    [ $tries -ge 100 ] && fail "openbox did not start"
    sleep 0.1
    tries=$((tries + 1))
  done
}

# Runs the program in the background (its output in $WORK/NAME.out and .err); a watchdog ends
# it if a test loses track of it.
start_program() {
  local name=$1
  shift
  timeout 60 "$ZIRORE" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  ZPID=$!
}

# Waits for the program's window and gives it the keyboard focus.
wait_window() {
  WID=$(timeout 20 xdotool search --sync --name '^ZIRORE( .*)?$' 2>/dev/null | head -n 1)
  [ -n "$WID" ] || fail "no ZIRORE window appeared"
  timeout 10 xdotool windowfocus --sync "$WID" >/dev/null 2>&1 ||
    timeout 10 xdotool windowfocus "$WID" >/dev/null 2>&1 || true
}

# Types keys (xdotool key names) into the focused window.
type_keys() {
  timeout 20 xdotool key --delay 60 "$@" || fail "xdotool could not type $*"
}

# Waits until the program has ended and puts its exit code in EXIT_CODE.
wait_exit() {
  local limit=${1:-20}
  local waited=0
  while kill -0 "$ZPID" 2>/dev/null; do
    [ "$waited" -ge $((limit * 10)) ] && fail "the program did not end within $limit s"
    sleep 0.1
    waited=$((waited + 1))
  done
  EXIT_CODE=0
  wait "$ZPID" || EXIT_CODE=$?
  ZPID=
}

# True while the program runs and its window exists.
program_up() {
  kill -0 "$ZPID" 2>/dev/null && xdotool getwindowname "$WID" >/dev/null 2>&1
}

# Writes the window's contents to a PNG file.
window_shot() {
  import -window "$WID" "$1" 2>/dev/null
}

# The number of pixels in which two pictures differ ("" when they cannot be compared, for
# instance when their sizes differ).
pixel_difference() {
  local metric
  metric=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  case "$metric" in
    '' | *[!0-9.e+]*) echo "" ;;
    *) printf '%.0f\n' "$metric" ;;
  esac
}

# Waits until the window shows the picture in $1, seen through `convert` options ($2..: crop
# or scale the screenshot to the picture's geometry). A window repaints a little after a key,
# so the picture is taken again until it matches or the time is up; the last screenshot is
# left in $WORK/last.png.
wait_picture() {
  local expected=$1
  shift
  local tries=0 difference=
  while [ $tries -lt 50 ]; do
    if window_shot "$WORK/shot.png"; then
      convert "$WORK/shot.png" "$@" +repage "$WORK/last.png" 2>/dev/null
      difference=$(pixel_difference "$WORK/last.png" "$expected")
      [ "$difference" = "0" ] && return 0
    fi
    sleep 0.2
    tries=$((tries + 1))
  done
  fail "the window does not show $(basename "$expected") (differing pixels: ${difference:-size differs})"
}

# The width and height of a picture file.
picture_size() {
  identify -format '%w %h' "$1"
}

# Runs the program headless with a key script that ends it; fails unless it exits 0.
headless_run() {
  local name=$1
  shift
  timeout 60 "$ZIRORE" --headless "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" ||
    fail "headless run $name ended with $?"
}

# Builds the helper that closes a window as a window manager would.
build_close_helper() {
  command -v cc >/dev/null 2>&1 || skip "no C compiler for the close helper"
  cc -o "$WORK/send_wm_delete" "$WINDOW_LIB_DIR/send_wm_delete.c" -lX11 2>"$WORK/cc.log" ||
    skip "the close helper does not build (Xlib headers missing?)"
}

# A FAT16 image with files in subdirectories, made by the independent tools; $1 is its path.
make_fat16_image() {
  local image=$1
  need_tools mkfs.fat mcopy mmd
  rm -f "$image"
  mkfs.fat -C -F 16 -n WINDOWTEST "$image" 32768 >/dev/null || fail "mkfs.fat failed"
  export MTOOLS_SKIP_CHECK=1
  mmd -i "$image" ::/DOCS ::/DOCS/OLD || fail "mmd failed"
  local i
  for i in $(seq 1 40); do
    head -c $((i * 3000)) /dev/zero >"$WORK/file$i.bin"
  done
  for i in $(seq 1 40); do
    case $((i % 3)) in
      0) mcopy -i "$image" "$WORK/file$i.bin" "::/FILE$i.BIN" ;;
      1) mcopy -i "$image" "$WORK/file$i.bin" "::/DOCS/FILE$i.BIN" ;;
      2) mcopy -i "$image" "$WORK/file$i.bin" "::/DOCS/OLD/FILE$i.BIN" ;;
    esac || fail "mcopy failed"
  done
  rm -f "$WORK"/file*.bin
}
