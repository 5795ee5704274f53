#!/usr/bin/env bash
# Whole-run benchmark: the time zirore takes to read a full FAT16 volume (65,524 clusters, the
# most FAT16 holds, thousands of files in a tree, many of them fragmented), draw its map and
# leave, against a minimal C program that reads the FAT and the directories with pread and paints
# the same map into a buffer (bench/minimal_map.c), and against fsck.fat reading the same volume
# without repairing it. Then the cost of each map key there (a run with the key less a run
# without it) and the peak memory of a run.
#
# Usage: bench/whole_run.sh [ZIRORE [IMAGE]]
#   ZIRORE  the program (default: build/release/zirore, built when missing)
#   IMAGE   the volume to use; made with mkfs.fat and mtools when missing
#           (default: build/release/bench/BIG.img)
#   REPEAT  (environment) how many times each key is pressed in the key costs (default 10)
# Needs hyperfine, dosfstools and mtools. Writes build/release/bench/whole_run.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
IMAGE=${2:-$ROOT/build/release/bench/BIG.img}
RESULTS=$ROOT/build/release/bench

for tool in hyperfine mkfs.fat fsck.fat mcopy mmd mdel cc python3; do
  command -v "$tool" >/dev/null || { echo "whole_run.sh: $tool is not installed" >&2; exit 1; }
done

if [ ! -x "$ZIRORE" ]; then
  echo "Building the release program..." >&2
  (cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release -j8 --target zirore >/dev/null)
fi

# 1 reserved sector, two FATs of 256 sectors, 32 root sectors and 65,524 one-sector clusters;
# 27 sectors a track divides the total, so mkfs.fat keeps every sector.
make_image() {
  local image=$1 work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  mkdir -p "$(dirname "$image")"
  rm -f "$image"
  truncate -s $((66069 * 512)) "$image"
  mkfs.fat -F 16 -s 1 -S 512 -R 1 -r 512 -f 2 -g 1/27 -n BENCH "$image" >/dev/null
  export MTOOLS_SKIP_CHECK=1
  # 24 directories of 120 files, sizes from 512 bytes to about 12 KB; then every third file is
  # deleted and bigger files fill the holes, so that their chains are broken into pieces.
  local d f size seed=12345
  for d in $(seq -w 1 24); do
    mkdir -p "$work/D$d"
    for f in $(seq -w 1 120); do
      seed=$(((seed * 1103515245 + 12345) % 2147483648))
      size=$((512 + seed % 12000))
      head -c "$size" /dev/urandom >"$work/D$d/F$f.DAT"
    done
    mmd -i "$image" "::/D$d"
    mcopy -i "$image" "$work/D$d/"* "::/D$d/"
  done
  for d in $(seq -w 1 24); do
    for f in $(seq -w 1 3 120); do mdel -i "$image" "::/D$d/F$f.DAT"; done
  done
  mmd -i "$image" ::/FRAG
  for f in $(seq -w 1 600); do
    head -c $((20000 + 10#$f * 37)) /dev/urandom >"$work/G$f.DAT"
  done
  mcopy -i "$image" "$work"/G*.DAT ::/FRAG/ 2>/dev/null || true # the disk may fill up: fine
}

if [ ! -f "$IMAGE" ]; then
  echo "Making $IMAGE..." >&2
  make_image "$IMAGE"
fi
fsck.fat -n "$IMAGE" | tail -n 1

# The program must really read the volume: a run ends with exit code 0 and the exit banner.
"$ZIRORE" --headless --drive "A=$IMAGE" --keys q A: >/dev/null ||
  { echo "whole_run.sh: zirore failed on $IMAGE" >&2; exit 1; }

mkdir -p "$RESULTS"
MINIMAL=$RESULTS/minimal_map
cc -O2 -o "$MINIMAL" "$ROOT/bench/minimal_map.c"
hyperfine -N --warmup 5 --min-runs 30 \
  --export-markdown "$RESULTS/whole_run.md" \
  -n zirore "$ZIRORE --headless --drive A=$IMAGE --keys q A:" \
  -n minimal_map "$MINIMAL $IMAGE" \
  -n fsck.fat "fsck.fat -n $IMAGE"
echo "Table written to $RESULTS/whole_run.md"

# Each key's cost: the mean of runs that press it REPEAT times (with the keys that close its
# screen), less the mean of runs that do not, divided by REPEAT, so that the noise of a whole
# run on a shared machine is spread over many presses; in time passed and in processor time
# (user and system), which other work disturbs less. Every press must change something: a key
# that does nothing measures only the key script. A block size is pressed with the one that
# gives the default back ("1 2"). The whole volume fits one screen in the default 2 x 2 blocks,
# where PgDn, PgUp, End and Home do nothing: they are pressed in pairs that scroll and back, in
# 3 x 3 blocks (two screens), against runs that only choose those blocks.
REPEAT=${REPEAT:-10}
key_costs() {
  local name=$1 setup=$2 presses
  shift 2
  local args=()
  for key in "$@"; do
    presses=$(for _ in $(seq "$REPEAT"); do printf '%s @idle=6 ' "$key"; done)
    args+=(-n "$key" "$ZIRORE --headless --drive A=$IMAGE --keys '$setup $presses q' A:")
  done
  hyperfine -N --warmup 3 --min-runs 20 --export-json "$RESULTS/$name.json" \
    -n none "$ZIRORE --headless --drive A=$IMAGE --keys '$setup @idle=6 q' A:" "${args[@]}" >/dev/null
}
key_costs keys "" Down Right "1 2" "9 2" "3 2" m a u f b l d s h w g r Enter "? Esc" "F1 Esc" \
  "P Enter N" "z 3 3"
key_costs scroll_keys "3 @idle=6" "PgDn PgUp" "End Home"
python3 - "$RESULTS/keys.json" "$RESULTS/scroll_keys.json" "$REPEAT" <<'PY' | tee "$RESULTS/keys.md"
import json, sys
repeat = int(sys.argv[3])
def cpu(r):
    return r["user"] + r["system"]
print("| key | ms | CPU ms |")
print("|:---|---:|---:|")
for path, label in ((sys.argv[1], ""), (sys.argv[2], " (3 x 3 blocks)")):
    results = json.load(open(path))["results"]
    base = results[0]
    for r in results[1:]:
        print(f"| {r['command']}{label} | {1000 * (r['mean'] - base['mean']) / repeat:.2f} | "
              f"{1000 * (cpu(r) - cpu(base)) / repeat:.2f} |")
PY

# Peak memory of a whole run.
/usr/bin/time -v "$ZIRORE" --headless --drive "A=$IMAGE" --keys q A: 2>&1 >/dev/null |
  grep 'Maximum resident' | tee "$RESULTS/rss.txt"
