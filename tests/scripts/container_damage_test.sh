#!/usr/bin/env bash
# --report damage names what a damaged container cannot give, against ewfverify and qemu-img
# (tests/report/container_damage_oracle.py).
ZIRORE=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zirore-container-damage.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
python3 "$(dirname "$0")/../report/container_damage_oracle.py" "$ZIRORE" "$WORK"
