#!/usr/bin/env bash
# --report damage and fat-copies against fsck.fat on mkfs.fat/mtools volumes of FAT12, FAT16 and
# FAT32, sound and damaged on purpose one way at a time (tests/report/damage_oracle.py).
ZIRORE=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zirore-damage-oracle.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
python3 "$(dirname "$0")/../report/damage_oracle.py" "$ZIRORE" "$WORK"
