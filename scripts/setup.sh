#!/usr/bin/env bash
# Installs what ZIRORE needs from Debian's archive, builds it, then either opens the map of the
# built-in sample disk (`run`) or runs every test (`test`). `web` builds the web page and serves
# it on 127.0.0.1 for a browser on this machine.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# One list in two parts: what building and running needs, and what only the tests need.
run_packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev libtermkey-dev
  libunibilium-dev libncurses-dev nlohmann-json3-dev console-data libewf-dev libqcow-dev
  libvmdk-dev libvhdi-dev tzdata libssl-dev libxml2-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev mtools dosfstools sleuthkit
  xvfb xauth xdotool x11-apps x11-utils imagemagick openbox tmux fdisk gdisk exfatprogs e2fsprogs
  genisoimage python3 man-db libxml2-utils git clang-14 libclang-rt-14-dev clang-format strace ewf-tools qemu-utils
  chromium)
# The page: emscripten (offline, without its ports), Boost's header-only CRC, the fonts and the
# headers the host layer includes.
web_packages=(cmake make emscripten libboost-dev console-data nlohmann-json3-dev libxml2-dev libewf-dev
  libqcow-dev libvmdk-dev libvhdi-dev python3)

install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# JOBS=N (or -j N after the command) builds and tests with N jobs; all processors by default.
jobs=${JOBS:-$(nproc)}
command=${1:-}
shift || true
while (($#)); do
  case "$1" in
    -j) jobs=${2:?-j takes a number}; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    *) echo "usage: scripts/setup.sh run|test|web [-j N]" >&2; exit 2 ;;
  esac
done
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "setup.sh: jobs must be a number, not '$jobs'" >&2; exit 2; }

build() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

# Emscripten's compiler runs on node and needs Debian's node modules, which a node from
# elsewhere does not look for.
build_page() {
  NODE_PATH=/usr/share/nodejs build web
}

case "$command" in
  run)
    install_packages "${run_packages[@]}"
    build release -DZIRORE_TESTS=OFF -DZIRORE_BENCH=OFF
    exec build/release/zirore build/release/sample.img
    ;;
  web)
    install_packages "${web_packages[@]}"
    build_page
    exec python3 web/serve.py build/web/page "${PORT:-8025}"
    ;;
  test)
    install_packages "${run_packages[@]}" "${test_packages[@]}" "${web_packages[@]}"
    build_page
    # The page's tests fail, rather than skip, when the page is not there.
    export ZIRORE_REQUIRE_PAGE=1
    build release -DZIRORE_TESTS=ON -DZIRORE_BENCH=ON
    # The window tests start virtual displays of their own.
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    ctest --preset release -j "$jobs" | tee -a "$log"
    build asan -DZIRORE_TESTS=ON -DZIRORE_BENCH=ON
    ctest --preset asan -j "$jobs" | tee -a "$log"
    bash scripts/fuzz.sh 60
    # One closing line for both runs of the suite (ctest fails the script before this on a failure).
    total=$(grep -oE 'tests failed out of [0-9]+' "$log" | awk '{n += $5} END {print n + 0}')
    skipped=$(grep -cE '\(Skipped\)$' "$log" || true)
    echo "tests: $((total - skipped)) passed, 0 failed, $skipped skipped"
    ;;
  *)
    echo "usage: scripts/setup.sh run|test|web [-j N]" >&2
    exit 2
    ;;
esac
