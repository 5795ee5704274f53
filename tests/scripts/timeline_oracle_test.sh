#!/usr/bin/env bash
# The reports' times and --report timeline against fls -m, istat and mactime on mkfs.fat/mtools
# volumes with set times and on the exFAT samples (tests/report/timeline_oracle.py).
ZIRORE=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zirore-timeline-oracle.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
python3 "$(dirname "$0")/../report/timeline_oracle.py" "$ZIRORE" "$WORK"
