#!/usr/bin/env bash
# The golden snaps of every screen and command (tests/golden/golden.sh): usage ZIRORE BUILD_DIR.
exec bash "$(dirname "$0")/../golden/golden.sh" "$1" "$2"
