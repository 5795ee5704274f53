#!/usr/bin/env bash
# The reports against fls, istat, ifind, ffind and fsck.fat on mkfs.fat/mtools images of FAT12,
# FAT16 and FAT32, sound and damaged (tests/report/report_oracle.py).
ZIRORE=$1
BUILD_DIR=$2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zirore-report-oracle.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
python3 "$(dirname "$0")/../report/report_oracle.py" "$ZIRORE" "$WORK"
