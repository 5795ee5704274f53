#!/usr/bin/env bash
# The 1 TiB FAT32 volume of tests/fixtures/make_fat32.sh (33.5 million clusters, a FAT of
# 128 MiB), each figure against its floor, pinned:
#   1. each map key, as the difference between a run that presses it 20 times and one that
#      does not (bench/key_presses.sh); aim 16 ms a press;
#   2. --owner of a cluster early (owned by a file), in the middle (free), late (owned by a
#      file at the end) and the last (free), against ifind -d of the cluster's first sector,
#      run in turn with hyperfine; aim half of ifind's time;
#   3. the peak resident size of every command: the headless run, each map key pressed once,
#      each report, --owner and --export-map; aim 1.25 x FAT + 16 MiB;
#   4. the whole headless run against dd of the FAT's bytes from the image (1 MiB blocks), with
#      transparent huge pages as they are, then "always", "madvise" and "never" when
#      /sys/kernel/mm/transparent_hugepage/enabled can be written (restored after); aim 1.5x.
#
# Usage: bench/tebibyte_run.sh [ZIRORE]
#   ZIRORE  the program (default: build/release/zirore)
# CPUS=LIST the processors to pin to (default 2); SKIP=keys,owner,peak,whole leaves sections
# out. Needs hyperfine, sleuthkit (ifind), dosfstools, mtools and GNU time. Writes its tables
# to build/release/bench/tebibyte_run.md.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ZIRORE=${1:-$ROOT/build/release/zirore}
RESULTS=$ROOT/build/release/bench
CPUS=${CPUS:-2}
SKIP=${SKIP:-}
PIN="taskset -c $CPUS"

for tool in hyperfine ifind taskset dd; do
  command -v "$tool" >/dev/null || { echo "tebibyte_run.sh: $tool is not installed" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "tebibyte_run.sh: GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
[ -x "$ZIRORE" ] || { echo "tebibyte_run.sh: no program at $ZIRORE" >&2; exit 1; }
mkdir -p "$RESULTS"
HUGE=$(bash "$ROOT/tests/fixtures/make_fat32.sh" --cached "$RESULTS" huge)
OUT=$RESULTS/tebibyte_run.md
: >"$OUT"
skipped() { [[ ",$SKIP," == *",$1,"* ]]; }

u16() { od -An --endian=little -tu2 -j "$1" -N 2 "$HUGE" | tr -d ' '; }
u8() { od -An -tu1 -j "$1" -N 1 "$HUGE" | tr -d ' '; }
u32() { od -An --endian=little -tu4 -j "$1" -N 4 "$HUGE" | tr -d ' '; }
bps=$(u16 11) spc=$(u8 13) reserved=$(u16 14) nfats=$(u8 16) fatsz=$(u32 36)
fat_bytes=$((fatsz * bps))
limit_kb=$(((fat_bytes * 5 / 4 + 16 * 1024 * 1024) / 1024))
data_sector=$((reserved + nfats * fatsz))
last=$("$ZIRORE" --report summary --json "$HUGE" | sed -n 's/.*"last_cluster": *\([0-9]*\).*/\1/p')
[ -n "$last" ] || { echo "tebibyte_run.sh: zirore gave no last cluster for $HUGE" >&2; exit 1; }
{
  echo "# The 1 TiB volume ($(basename "$HUGE")): last cluster $last, FAT $fat_bytes bytes"
  echo
  echo "Pinned to processors $CPUS; load at the start: $(cut -d' ' -f1-3 /proc/loadavg)" \
    "on $(nproc) processors; transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
} >>"$OUT"

if ! skipped keys; then
  {
    echo
    echo "## Keys: milliseconds a press (20 presses against none)"
    echo
    echo "| key | ms |"
    echo "|:---|---:|"
  } >>"$OUT"
  KEYS_BEFORE="$PIN $ZIRORE --headless --drive A=$HUGE --keys"
  KEYS_AFTER=" A:"
  # shellcheck source=bench/key_presses.sh
  source "$ROOT/bench/key_presses.sh"
  # Its first k fits the volume on one screen: the scrolling keys follow a + (two screens).
  card_keys "" U F B L A D S H W G R M "- +" Right Down "2 1" Enter "?" F1
  card_keys "+ " "PgDn PgUp" "End Home"
fi

if ! skipped owner; then
  {
    echo
    echo "## --owner against ifind -d of the cluster's first sector (pinned, medians)"
    echo
    echo "| cluster | where | zirore ms | ifind ms | ratio |"
    echo "|:---|:---|---:|---:|---:|"
  } >>"$OUT"
  # ifind -d of a free cluster walks every file and directory entry and their chains: minutes
  # on this volume, so each cluster's ifind is run IFIND_RUNS times (default 3) under a bound of
  # IFIND_LIMIT seconds (default 60) a run, the median kept, and zirore with hyperfine.
  ifind_runs=${IFIND_RUNS:-3} ifind_limit=${IFIND_LIMIT:-60}
  for cluster in 1000 $((last / 2)) $((last - 4900)) "$last"; do
    sector=$((data_sector + (cluster - 2) * spc))
    where=$("$ZIRORE" --owner "$cluster" "$HUGE" | awk 'NR == 2 { print $5, $9 }')
    json=$RESULTS/tebibyte_owner.json
    hyperfine -N --warmup 2 --min-runs 10 --export-json "$json" \
      -n zirore "$PIN $ZIRORE --owner $cluster $HUGE" >/dev/null 2>&1
    mine=$(sed -n 's/.*"median": \([0-9.e-]*\).*/\1/p' "$json" | head -n 1)
    times="" over=""
    for ((i = 0; i < ifind_runs; i++)); do
      start=$(date +%s.%N)
      # shellcheck disable=SC2086
      if timeout "$ifind_limit" $PIN ifind -f fat32 -d "$sector" "$HUGE" >/dev/null 2>&1; then
        times+="$(echo "$(date +%s.%N) - $start" | bc)"$'\n'
      else
        times=$ifind_limit over="over "
        break
      fi
    done
    theirs=$(sort -n <<<"$times" | grep . | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
    awk -v c="$cluster" -v w="$where" -v m="$mine" -v t="$theirs" -v o="$over" 'BEGIN {
      printf "| %s | %s | %.1f | %s%.1f | %s%.4fx |\n", c, w, m * 1000, o, t * 1000, o == "" ? "" : "under ", m / t }' >>"$OUT"
  done
  rm -f "$RESULTS/tebibyte_owner.json"
fi

if ! skipped peak; then
  {
    echo
    echo "## Peak resident size of every command (limit ${limit_kb} KiB)"
    echo
    echo "| command | s | peak KiB | within |"
    echo "|:---|---:|---:|:---|"
  } >>"$OUT"
  peak() {
    local name=$1
    shift
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e %M" $PIN "$ZIRORE" "$@" 2>&1 >/dev/null | tail -n 1 |
      awk -v k="$name" -v l="$limit_kb" \
        '{ printf "| `%s` | %.2f | %d | %s |\n", k, $1, $2, $2 <= l ? "yes" : "NO" }' >>"$OUT"
  }
  for key in q U F B L A D S H W G R M - + "+ PgDn" "+ End" Right Down 2 Enter "?" F1; do
    case $key in
      q) presses="q" ;;
      "?" | F1 | Enter) presses="$key Esc q" ;;
      *) presses="$key q" ;;
    esac
    peak "--keys '$presses'" --headless --drive "A=$HUGE" --keys "$presses" A:
  done
  all=summary,files,fragmented,lost,cross-links,bad,deleted
  for kind in summary files fragmented lost cross-links bad deleted "$all"; do
    peak "--report $kind" --report "$kind" "$HUGE"
  done
  peak "--report $all --json" --report "$all" --json "$HUGE"
  peak "--owner 1000 --owner $last" --owner 1000 --owner "$last" "$HUGE"
  peak "--export-map" --export-map "$RESULTS/tebibyte_map.png" "$HUGE"
  rm -f "$RESULTS/tebibyte_map.png"
fi

if ! skipped whole; then
  THP=/sys/kernel/mm/transparent_hugepage/enabled
  was=$(sed -n 's/.*\[\(.*\)\].*/\1/p' "$THP" 2>/dev/null || true)
  modes=("as it is")
  if [ -n "$was" ] && [ -w "$THP" ] && echo "$was" >"$THP" 2>/dev/null; then
    modes=(always madvise never)
    trap 'echo "$was" >"$THP"' EXIT
  fi
  {
    echo
    echo "## The whole headless run against dd of the FAT's bytes (hyperfine, medians)"
    echo
    echo "| huge pages | processors | zirore ms | dd ms | ratio |"
    echo "|:---|:---|---:|---:|---:|"
  } >>"$OUT"
  json=$RESULTS/tebibyte_whole.json
  for mode in "${modes[@]}"; do
    [ "$mode" = "as it is" ] || echo "$mode" >"$THP"
    # The program reads the FAT with threads: pinned to CPUS, and on every processor.
    for pin in "$PIN" ""; do
      # shellcheck disable=SC2086
      hyperfine -N --warmup 3 --min-runs 15 --export-json "$json" \
        -n zirore "$pin $ZIRORE --headless --drive A=$HUGE --keys q A:" \
        -n dd "$pin dd if=$HUGE of=/dev/null bs=1M iflag=skip_bytes,count_bytes skip=$((reserved * bps)) count=$fat_bytes status=none" \
        >/dev/null 2>&1
      meds=$(sed -n 's/.*"median": \([0-9.e-]*\).*/\1/p' "$json" | head -n 2 | tr '\n' ' ')
      awk -v h="$mode" -v p="${pin:-all processors}" -v m="$meds" 'BEGIN {
        split(m, t, " "); printf "| %s | %s | %.1f | %.1f | %.2fx |\n", h, p, t[1] * 1000, t[2] * 1000, t[1] / t[2] }' >>"$OUT"
    done
  done
  [ "${#modes[@]}" -eq 1 ] || echo "$was" >"$THP"
  rm -f "$json"
fi

echo "Tables written to $OUT" >&2
cat "$OUT"
