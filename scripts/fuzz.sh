#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in build/fuzz, writes their seeds, replays
# their regression inputs (tests/hostile/corpus for the volume fuzzer, tests/hostile/NAME_corpus
# for each parser target of fuzz/targets.def), then fuzzes for the number of seconds given
# (default 60): the volume fuzzer for all of them, while the parser targets take equal shares
# of them one after another beside it. Exits non-zero on any crash, broken promise, leak,
# timeout or memory blow-up; the input that did it is left in build/fuzz/artifacts/. New inputs
# found are kept in build/fuzz/corpus/NAME for the next run. FUZZ_FORK=N runs N volume fuzzing
# processes side by side.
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

mapfile -t targets < <(sed -n 's/^ZIRORE_FUZZ_TARGET(\([a-z0-9_]*\)).*/\1/p' fuzz/targets.def)

build=build/fuzz
CC=$cc CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZIRORE_FUZZ=ON -DZIRORE_TESTS=OFF -DZIRORE_BENCH=OFF >/dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target volume_fuzz make_fuzz_seeds \
  "${targets[@]/%/_fuzz}"

seeds=$build/seeds
artifacts=$build/artifacts
rm -rf "$seeds"
mkdir -p "$seeds" "$artifacts"
"$build/make_fuzz_seeds" "$seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# Hangs and memory blow-ups count as failures: no input may take seconds or gigabytes.
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=65536)
# A parser's input is small, and one slow input means a loop the parser should not have.
parser_limits=(-timeout=2 -rss_limit_mb=1024 -malloc_limit_mb=512 -max_len=16384)

# The inputs that once broke a target must all pass again; they seed its run as well.
replay() { # name folder limits...
  local name=$1 folder=$2
  shift 2
  local regression
  mapfile -t regression < <(find "$folder" -type f ! -name README | sort)
  mkdir -p "$build/corpus/$name" "$seeds/$name"
  if ((${#regression[@]})); then
    echo "Replaying ${#regression[@]} regression inputs of $name"
    "$build/${name}_fuzz" "$@" -artifact_prefix="$artifacts/$name-" "${regression[@]}" \
      >"$build/$name.replay.log" 2>&1 || { cat "$build/$name.replay.log" >&2; return 1; }
    cp "${regression[@]}" "$seeds/$name/"
  fi
}

# Fuzzes one target quietly; its log is shown when it fails, its final figures when it passes.
fuzz() { # name seconds extra-options...
  local name=$1 time=$2
  shift 2
  local dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  if ! "$build/${name}_fuzz" "$@" "${dict[@]}" -max_total_time="$time" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$build/corpus/$name" "$seeds/$name" \
    >"$build/$name.log" 2>&1; then
    echo "fuzz.sh: $name failed" >&2
    tail -n 60 "$build/$name.log" >&2
    return 1
  fi
  echo "$name: $(grep -E '^#[0-9]+.*(DONE|pulse)' "$build/$name.log" | tail -n 1)"
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$build/$name.log" |
    sed "s/^/  $name /"
}

replay volume tests/hostile/corpus "${limits[@]}"
for name in "${targets[@]}"; do replay "$name" "tests/hostile/${name}_corpus" "${parser_limits[@]}"; done

fork=()
if [ -n "${FUZZ_FORK:-}" ]; then fork=(-fork="$FUZZ_FORK" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0); fi
share=$((seconds / ${#targets[@]}))
((share >= 5)) || share=5
echo "Fuzzing for $seconds seconds: the volume fuzzer throughout, each parser target $share seconds"
fuzz volume "$seconds" "${limits[@]}" "${fork[@]}" &
volume=$!
status=0
for name in "${targets[@]}"; do fuzz "$name" "$share" "${parser_limits[@]}" || status=1; done
wait "$volume" || status=1
exit $status
