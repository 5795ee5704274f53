#!/usr/bin/env bash
# Every C++ source is formatted as .clang-format says.
set -u
command -v clang-format >/dev/null || exit 77
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root" || exit 1
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || exit 77
git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run -Werror
