#!/usr/bin/env bash
# Builds the volume fuzzer with clang and libFuzzer in build/fuzz, writes its seed volumes, replays
# the regression inputs of tests/hostile/corpus, then fuzzes for the number of seconds given
# (default 60). Exits non-zero on any crash, leak, timeout or memory blow-up; the input that did
# it is left in build/fuzz/artifacts/. New inputs found are kept in build/fuzz/corpus for the
# next run. FUZZ_FORK=N runs N fuzzing processes side by side.
set -euo pipefail

seconds=${1:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

cc=${CC:-clang-14}
cxx=${CXX:-clang++-14}
if ! command -v "$cxx" >/dev/null; then
  echo "fuzz.sh: $cxx not found (Debian: apt-get install clang-14 libclang-rt-14-dev)" >&2
  exit 1
fi

build=build/fuzz
CC=$cc CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZIRORE_FUZZ=ON -DZIRORE_TESTS=OFF -DZIRORE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target volume_fuzz make_fuzz_seeds

seeds=$build/seeds
corpus=$build/corpus
artifacts=$build/artifacts
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
"$build/make_fuzz_seeds" "$seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# Hangs and memory blow-ups count as failures: no input may take seconds or gigabytes.
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=65536)

regression=(tests/hostile/corpus/*)
if [ -e "${regression[0]}" ]; then
  echo "Replaying ${#regression[@]} regression inputs"
  "$build/volume_fuzz" "${limits[@]}" -artifact_prefix="$artifacts/" "${regression[@]}"
fi

fork=()
if [ -n "${FUZZ_FORK:-}" ]; then fork=(-fork="$FUZZ_FORK" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0); fi
echo "Fuzzing for $seconds seconds"
"$build/volume_fuzz" "${limits[@]}" "${fork[@]}" -max_total_time="$seconds" -print_final_stats=1 \
  -dict=fuzz/volume.dict -artifact_prefix="$artifacts/" "$corpus" "$seeds" tests/hostile/corpus
