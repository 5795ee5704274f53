#!/usr/bin/env bash
# The whole headless run on the 32 GiB card (tests/fixtures/make_fat32.sh card) in containers:
# as a compressed E01 and as a compressed qcow2, against the raw card and against giving the
# raw disk back with the container's own tool (ewfexport, qemu-img convert -O raw). The aims:
# at most 3 times the raw run, at most 0.2 times the tool's; a peak resident size within the
# raw run's plus the container's cache (32 MiB) and the library's own.
#
# Usage: bench/containers_run.sh [ZIRORE]
# Needs hyperfine, ewf-tools, qemu-utils, GNU time. The containers are kept under
# build/release/bench/ beside the card; tables go to build/release/bench/containers_run.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
RESULTS=$ROOT/build/release/bench
for tool in hyperfine ewfacquire ewfexport qemu-img; do
  command -v "$tool" >/dev/null || { echo "containers_run.sh: $tool is not installed" >&2; exit 1; }
done
mkdir -p "$RESULTS"
CARD=$(bash "$ROOT/tests/fixtures/make_fat32.sh" --cached "$RESULTS" card)
cd "$RESULTS"
[ -s card.qcow2 ] || qemu-img convert -f raw -O qcow2 -c card.img card.qcow2
[ -s card.E01 ] || ewfacquire -u -q -t card -f encase6 -c deflate:best -S 4GiB card.img >/dev/null
OUT=$RESULTS/containers_run.md
: >"$OUT"

run() { echo "$ZIRORE --headless --drive A=$1 --keys q A:"; }
hyperfine -N --warmup 2 --min-runs 10 --export-markdown runs.md \
  -n raw "$(run "$CARD")" -n E01 "$(run card.E01)" -n qcow2 "$(run card.qcow2)"
cat runs.md >>"$OUT"
# The tools write the raw disk where nothing is kept. qemu-img refuses /dev/null ("cannot grow
# device files"): it writes a sparse file, made anew each run.
trap 'rm -f "$RESULTS/card.converted.raw"' EXIT
hyperfine --warmup 1 --min-runs 3 --export-markdown tools.md \
  -n ewfexport "ewfexport -u -q -f raw -t - card.E01 >/dev/null" \
  -n "qemu-img convert" "qemu-img convert -f qcow2 -O raw card.qcow2 card.converted.raw"
echo >>"$OUT"
cat tools.md >>"$OUT"
echo >>"$OUT"
echo "| run | peak resident (KiB) |" >>"$OUT"
echo "|---|---|" >>"$OUT"
for image in "$CARD" card.E01 card.qcow2; do
  peak=$(/usr/bin/time -f %M $(run "$image") 2>&1 >/dev/null | tail -n 1)
  echo "| $(basename "$image") | $peak |" >>"$OUT"
done
cat "$OUT"
