#!/usr/bin/env bash
# Window start-up: the time from starting zirore to its first frame and out again (the key
# script's q is read once the first frame is shown), with the renderer the program chooses
# (SDL's software renderer into the window's framebuffer) against SDL's default (OpenGL, with
# framebuffer acceleration), the other renderers, and the headless driver as the floor. SDL's
# environment variables override the program's choice, which is how the others are measured.
#
# Usage: bench/window_start.sh [ZIRORE [IMAGE]]   (default: the release build and its sample)
# Needs hyperfine and Xvfb (a virtual display of its own is started when DISPLAY is unset).
# Writes build/release/bench/window_start.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
IMAGE=${2:-$ROOT/build/release/sample.img}
RESULTS=$ROOT/build/release/bench
mkdir -p "$RESULTS"

for tool in hyperfine Xvfb; do
  command -v "$tool" >/dev/null || { echo "window_start.sh: $tool is not installed" >&2; exit 1; }
done
[ -x "$ZIRORE" ] && [ -f "$IMAGE" ] || { echo "window_start.sh: build the release first" >&2; exit 1; }

XVFB_PID=
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null' EXIT
  export DISPLAY=:97
  sleep 1
fi

run="$ZIRORE --drive A=$IMAGE --scale 1 --keys q A:"
hyperfine -N -w 3 -r 30 --export-markdown "$RESULTS/window_start.md" \
  -n "zirore: software renderer, framebuffer acceleration off" "$run" \
  -n "SDL default: opengl, framebuffer acceleration on" \
  "env SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1 $run" \
  -n "opengles2" "env SDL_RENDER_DRIVER=opengles2 SDL_FRAMEBUFFER_ACCELERATION=1 $run" \
  -n "software renderer, framebuffer acceleration on" \
  "env SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=1 $run" \
  -n "headless (no window)" "$ZIRORE --headless --drive A=$IMAGE --keys q A:"
cat "$RESULTS/window_start.md"
