#!/usr/bin/env bash
# Every answer from the shell of two builds, compared byte for byte: exit code, standard output
# and standard error of each report kind in text and JSON, --owner queries (many at once and
# each alone) and the damage list, and the picture of --export-map after each key that chooses
# the shown clusters, in colours and in patterns, on each image given. A change made for speed
# must leave every one of them as it was.
#
# Usage: bench/same_answers.sh OLD_ZIRORE NEW_ZIRORE IMAGE...
# Prints one line per answer that differs and a count at the end; exit 1 when any differs.
set -uo pipefail

OLD=$1
NEW=$2
shift 2
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zirore-same.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

KINDS=(summary files fragmented lost cross-links bad deleted damage)
differ=0
compared=0

# Runs one answer with both builds and compares the three streams, and the pictures when the
# answer writes one: PICTURE in the arguments stands for each build's own file.
same() {
  local image=$1
  shift
  local build program
  for build in old new; do
    program=$OLD
    [ "$build" = new ] && program=$NEW
    rm -f "$WORK/$build.png"
    timeout 300 "$program" "$image" "${@//PICTURE/$WORK/$build.png}" \
      >"$WORK/$build.out" 2>"$WORK/$build.err"
    echo $? >"$WORK/$build.rc"
    sed -i "s|$program|ZIRORE|g; s|$WORK/$build.png|PICTURE|g" "$WORK/$build.err"
  done
  compared=$((compared + 1))
  local stream
  for stream in rc out err; do
    if ! cmp -s "$WORK/old.$stream" "$WORK/new.$stream"; then
      echo "differs ($stream): $image $*"
      differ=$((differ + 1))
      return
    fi
  done
  if [ -e "$WORK/old.png" ] || [ -e "$WORK/new.png" ]; then
    if ! cmp -s "$WORK/old.png" "$WORK/new.png"; then
      echo "differs (picture): $image $*"
      differ=$((differ + 1))
    fi
  fi
}

for image in "$@"; do
  for kind in "${KINDS[@]}"; do
    same "$image" --report "$kind"
    same "$image" --report "$kind" --json
  done
  same "$image" --report "$(IFS=,; echo "${KINDS[*]}")" --json
  same "$image" --report summary,lost,cross-links
  same "$image" --report files --long-names
  same "$image" '\*.TXT' /S --report files,fragmented --json
  # Clusters at the start, inside and past the end of the data area, sectors and a byte offset.
  same "$image" --owner 0 --owner 2 --owner 3 --owner 100 --owner 1000 --owner 65525 \
    --owner 1048000 --owner 4000000000 --owner s0 --owner s40 --owner s2000 --owner @512 \
    --owner @1048576
  same "$image" --owner 2 --owner 100 --owner 65525 --json
  same "$image" --export-map PICTURE
  same "$image" --export-map PICTURE /M
  same "$image" '\*.TXT' /S --export-map PICTURE
  for key in A U F B D S H W G R L E; do
    same "$image" --export-map PICTURE --highlight "$key"
    same "$image" --export-map PICTURE --highlight "M $key"
  done
  same "$image" --export-map PICTURE --highlight "L M B"
  # Every cluster of the first 600 at once, and a few alone: a search for one cluster may end
  # early and read only the chains it follows.
  # shellcheck disable=SC2046
  same "$image" $(printf -- '--owner %d ' $(seq 0 600))
  for cluster in 2 3 5 10 50 200 1000; do
    same "$image" --owner "$cluster"
    same "$image" --owner "$cluster" --json
  done
done
echo "same_answers.sh: $compared answers compared, $differ differ"
[ "$differ" -eq 0 ]
