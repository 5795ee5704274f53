#!/usr/bin/env bash
# --report damage on exFAT against fsck.exfat, on the samples a real driver wrote and on fresh
# mkfs.exfat volumes, sound and damaged on purpose one way at a time
# (tests/report/exfat_damage_oracle.py).
ZIRORE=$1
HERE=$(dirname "$0")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zirore-exfat-damage.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
python3 "$HERE/../report/exfat_damage_oracle.py" "$ZIRORE" "$WORK" "$HERE/../../../shared/samples/exfat"
