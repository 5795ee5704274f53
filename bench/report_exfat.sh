#!/usr/bin/env bash
# The answers from the shell on an exFAT volume of about a million clusters: a sparse 128 GiB
# image with 128 KiB clusters from mkfs.exfat, 2,000 files laid in by zirore_make_exfat.
# --report summary against fsck.exfat -n, --report files --json against fls -r -p, with
# hyperfine. Usage: bench/report_exfat.sh [BUILD_DIR] (default build/release).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/release}
IMG=$(bash "$ROOT/bench/exfat_volume.sh" "$BUILD")
Z=$BUILD/zirore
hyperfine -N -w 2 -r 10 --export-markdown "$BUILD/bench/report_exfat.md" \
  "$Z --report summary $IMG" "fsck.exfat -n $IMG" \
  "$Z --report files --json $IMG" "fls -r -p $IMG"
