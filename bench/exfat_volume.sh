#!/usr/bin/env bash
# Prints the path of the exFAT benchmark volume, made when missing: a sparse 128 GiB image with
# 128 KiB clusters (1,048,536 clusters) from mkfs.exfat, 2,000 files in 40 directories laid in
# by zirore_make_exfat. Usage: bench/exfat_volume.sh BUILD_DIR
set -euo pipefail
BUILD=$1
IMG=$BUILD/bench/exfat128g.img
mkdir -p "$BUILD/bench"
if [ ! -f "$IMG" ]; then
  truncate -s 128G "$IMG.part"
  mkfs.exfat -c 128K -L BENCH "$IMG.part" >/dev/null
  "$BUILD/zirore_make_exfat" "$IMG.part" 2000
  mv "$IMG.part" "$IMG"
fi
echo "$IMG"
