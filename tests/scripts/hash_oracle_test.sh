#!/usr/bin/env bash
# --hash and --report dfxml against icat, fiwalk -X and xmllint on mkfs.fat/mtools images of
# FAT12, FAT16 and FAT32 and on the exFAT samples (tests/report/hash_oracle.py).
ZIRORE=$1
BUILD_DIR=$2
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zirore-hash-oracle.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
python3 "$HERE/../report/hash_oracle.py" "$ZIRORE" "$WORK" "$HERE/../../../shared/samples/exfat"
