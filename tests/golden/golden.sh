#!/usr/bin/env bash
# The golden snaps: the program run headless over every screen and command on the fixture
# volumes, the sample disk and mkfs.fat/mtools images (sound and damaged), each step's screen
# snapped as .png and .txt, with each run's standard output, standard error and exit code.
# Every .txt and output is compared byte for byte, every .png by its size and decoded pixels
# (so that how a picture is compressed does not matter), all through SHA-256 digests held in
# tests/golden/expected.txt.
#
# Usage: golden.sh ZIRORE BUILD_DIR [--update]
#   --update  writes expected.txt from this program instead of comparing.
#   GOLDEN_WORK=DIR keeps the scratch files there; GOLDEN_PNG_BYTES=FILE compares the .png
#   files byte for byte as well.
# Needs zirore_golden_volumes (built with the tests), dosfstools, mtools and ImageMagick.
set -euo pipefail

zirore=$1
build=$2
mode=${3:-check}
here=$(cd "$(dirname "$0")" && pwd)
expected=$here/expected.txt

for tool in mkfs.fat mcopy mshowfat /usr/bin/mogrify python3 sha256sum; do
  command -v "$tool" >/dev/null || { echo "golden: $tool is not installed" >&2; exit 77; }
done

work=${GOLDEN_WORK:-$(mktemp -d)}
[ -n "${GOLDEN_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/img" "$work/run"

{
  "$build/zirore_golden_volumes" "$work/img"
  bash "$here/make_images.sh" "$work/img"
} >"$work/volumes.txt"

# Every command of the map view, one step each; the Z prompts, the query (closed by Esc and by
# its time running out), the information and help screens, and the change dialog with a new
# file specification and a re-read.
every=(""
  PgDn PgDn End PgUp Home Down Right Up Left "GreyDown GreyRight" "GreyUp GreyLeft"
  Enter Esc "Right Right Right Enter" Esc "Down Down Down Down Enter" Esc
  "Right Right Right Right Right Right Right Right Right Right Down Enter" Esc
  "End Enter" Esc "End Down Down Down Right Enter" Esc Home
  1 2 3 4 5 6 7 8 9 z 3 5 "Z Enter" 6 "Z 2" 2 m m
  a u f b l d s h w g r a
  "Enter @idle=6" "Right Enter" Esc ? Esc F1 x Esc "F1 Esc"
  P Esc "P Enter" "P text:*.TXT Enter" Y N "P text:A:\\*.* Enter" Y Y
  "P text:A:\\DOS\\*.* Enter" Y Y q)
short=("" Enter Esc l Enter Esc d g ? Esc q)
opening=("" Enter Esc "Right Right Enter" Esc ? Esc q)

# Keys that move the box of a /9 map (70 columns, 53 rows a screen) from the top onto cluster c.
moves_to() {
  local c=$1 keys="Home" i
  for ((i = 0; i < c / 3710; i++)); do keys+=" PgDn"; done
  for ((i = 0; i < c % 3710 / 70; i++)); do keys+=" Down"; done
  for ((i = 0; i < c % 70; i++)); do keys+=" Right"; done
  echo "$keys"
}

cases=$work/cases.txt
: >"$cases"
# One case: name, image line fields, program arguments, steps.
add_case() {
  local name=$1 image=$2 suffix=$3 options=$4 args=$5
  shift 5
  local keys="" step i=0
  for step in "$@"; do
    local n
    n=$(printf '%03d' $i)
    [ "$step" = q ] && { keys+=" q"; break; }
    keys+=" $step @snap=$work/run/$name/$n.png @snap=$work/run/$name/$n.txt"
    i=$((i + 1))
  done
  printf '%s\x1f%s\x1f%s\x1f%s\x1f%s\n' "$name" "$image$suffix" "$options" "$args" "${keys# }" >>"$cases"
}

full_volumes=" sample pattern2000 pattern20000 seed_fat12_sample seed_fat12_sample_dos330
  seed_fat12_damaged seed_fat16_tree seed_fat16_big_clusters seed_fat16_huge_root
  seed_disk_partitioned seed_disk_partition_2 seed_fat12_exact damaged_chain_loops
  damaged_cross_linked_directories damaged_whole_table_loop gold12 gold16 gold16_small_clusters
  gold12_damaged gold16_damaged "
while IFS='|' read -r name suffix options clusters; do
  image=$work/img/$name.img
  if [[ $full_volumes == *" $name "* ]]; then
    add_case "$name" "$image" "$suffix" "$options" "A:" "${every[@]}"
  else
    add_case "$name" "$image" "$suffix" "$options" "A:" "${short[@]}"
  fi
  if [ -n "$clusters" ]; then
    steps=("")
    for c in $clusters; do steps+=("$(moves_to "$c") Enter" Esc); done
    steps+=(l "$(moves_to "${clusters%% *}") Enter" Esc q)
    add_case "${name}_query" "$image" "$suffix" "$options" "A: /9" "${steps[@]}"
  fi
done <"$work/volumes.txt"

# The command line: file specifications with wildcards and /S, options, monochrome modes.
for name in sample gold12 gold16 gold12_damaged; do
  image=$work/img/$name.img
  i=0
  for args in "A:\\*.TXT /S" "A:\\*.* /S" "A:\\DOS\\*.*" "A:\\DOS\\F5.TXT" "A:\\NOSUCH\\*.*" \
    "A:*.COM" "A:\\DOS" "A:\\F?.TXT -S" "A: /M" "A: /3" "A: /1 /M" "A: /?" "A:\\*.SYS /S /M" \
    "--mode 640x480x2 A:" "--mode 640x480x2 A: /M" "--mode 640x350x16 A:" "A:\\IO.SYS"; do
    add_case "${name}_cmd$i" "$image" "" "" "$args" "${opening[@]}"
    i=$((i + 1))
  done
done

# Runs one case line; writes its outputs beside its snaps.
run_case() {
  local name image options args keys
  IFS=$'\x1f' read -r name image options args keys <<<"$1"
  local out=$work/run/$name
  mkdir -p "$out"
  local launcher=() program=()
  read -r -a program <<<"$args"
  # Launcher options written among the arguments go first (--mode); the rest are the program's.
  local rest=() a skip=0
  for a in "${program[@]}"; do
    if ((skip)); then launcher+=("$a"); skip=0
    elif [ "$a" = --mode ]; then launcher+=("$a"); skip=1
    else rest+=("$a"); fi
  done
  local dosopts=() progopts=()
  for a in $options; do
    case $a in --dos-version) dosopts+=("$a") ;; 3.30) dosopts+=("$a") ;; *) progopts+=("$a") ;; esac
  done
  local rc=0
  timeout 120 "$zirore" --headless --drive "A=$image" "${dosopts[@]}" "${launcher[@]}" \
    --keys "$keys" "${rest[@]}" "${progopts[@]}" >"$out/stdout" 2>"$out/stderr" || rc=$?
  echo "$rc" >"$out/rc"
  # The pictures as raw RGB bytes, whatever their compression.
  if compgen -G "$out/*.png" >/dev/null; then
    if [ -n "${GOLDEN_PNG_BYTES:-}" ]; then
      (cd "$out" && for f in ./*.png; do echo "$name/${f#./} $(sha256sum <"$f" | cut -c1-16)"; done) >"$out/pngbytes"
    fi
    (cd "$out" && /usr/bin/identify -format '%f %w %h\n' ./*.png >sizes && \
      /usr/bin/mogrify -format rgb -depth 8 ./*.png && rm -f ./*.png)
  fi
  # Snaps and outputs as digests.
  (cd "$out" && for f in stdout stderr rc *.txt *.rgb; do
    [ -f "$f" ] || continue
    local size=""
    [[ $f == *.rgb ]] && size=$(awk -v f="${f%.rgb}.png" '$1 == f {print $2 "x" $3}' sizes)
    printf '%s/%s %s%s\n' "$name" "$f" "${size:+$size }" "$(sha256sum <"$f" | cut -c1-16)"
  done) >"$out/digests"
  rm -f "$out"/*.rgb
}
export -f run_case
export work zirore GOLDEN_PNG_BYTES

# Runs lose their absolute paths: the image paths are in stdout/stderr of some runs.
tr '\n' '\0' <"$cases" | xargs -0 -P 6 -I{} bash -c 'run_case "$1"' _ {}
find "$work/run" -name digests -print0 | sort -z | xargs -0 cat |
  sed "s|$work|WORK|g" | LC_ALL=C sort >"$work/actual.txt"
if grep -rl "$work" "$work/run" --include=stdout --include=stderr >/dev/null; then
  # Texts that name the scratch directory are compared with that name taken out.
  while IFS= read -r f; do
    name=$(basename "$(dirname "$f")")
    base=$(basename "$f")
    sed "s|$work|WORK|g" "$f" >"$f.plain"
    digest=$(sha256sum <"$f.plain" | cut -c1-16)
    sed -i "s|^$name/$base .*|$name/$base $digest|" "$work/actual.txt"
  done < <(grep -rl "$work" "$work/run" --include=stdout --include=stderr)
fi

# With GOLDEN_PNG_BYTES=FILE the .png files themselves are compared too (written on --update):
# a check that holds only while the picture encoder stays the same.
if [ -n "${GOLDEN_PNG_BYTES:-}" ]; then
  find "$work/run" -name pngbytes -print0 | xargs -0 cat | LC_ALL=C sort >"$work/pngbytes.txt"
  if [ "$mode" = --update ]; then
    cp "$work/pngbytes.txt" "$GOLDEN_PNG_BYTES"
  elif ! diff -q "$GOLDEN_PNG_BYTES" "$work/pngbytes.txt" >/dev/null; then
    echo "golden: .png files differ byte for byte from $GOLDEN_PNG_BYTES" >&2
    exit 1
  else
    echo "golden: $(wc -l <"$GOLDEN_PNG_BYTES") .png files identical byte for byte"
  fi
fi

# The help screens are kept as text too (tests/golden/screens/), so that their tests read them
# from here instead of restating them.
"$zirore" --headless "$build/sample.img" \
  --keys "F1 @snap=$work/key_help.txt x @snap=$work/command_line_help.txt Esc q" >/dev/null ||
  { echo "golden: the help screens could not be snapped" >&2; exit 1; }
for screen in key_help command_line_help; do
  if [ "$mode" = --update ]; then
    cp "$work/$screen.txt" "$here/screens/$screen.txt"
  elif ! cmp -s "$work/$screen.txt" "$here/screens/$screen.txt"; then
    echo "golden: the $screen screen differs from tests/golden/screens/$screen.txt" >&2
    diff "$here/screens/$screen.txt" "$work/$screen.txt" | head -20 >&2
    exit 1
  fi
done

if [ "$mode" = --update ]; then
  cp "$work/actual.txt" "$expected"
  echo "golden: wrote $(wc -l <"$expected") digests to $expected"
  exit 0
fi
if ! diff -u "$expected" "$work/actual.txt" >"$work/diff.txt"; then
  echo "golden: snaps differ from tests/golden/expected.txt:" >&2
  grep '^[-+][^-+]' "$work/diff.txt" | head -40 >&2
  echo "golden: $(grep -c '^+[^+]' "$work/diff.txt") lines differ; scratch kept in GOLDEN_WORK=$work" >&2
  trap - EXIT
  exit 1
fi
echo "golden: $(wc -l <"$expected") digests and the help screens identical"
