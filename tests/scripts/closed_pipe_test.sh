#!/usr/bin/env bash
# A reader that leaves early (`zirore ... --report files | head -1`) ends the run at once and
# quietly: killed by SIGPIPE as other tools are, or, where SIGPIPE is ignored (as some callers
# leave it), with exit code 3 and no line on standard error. A full device still gets its line;
# a picture goes down a pipe as well.
ZIRORE=$(realpath "$1")
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools timeout head
SAMPLE=$(realpath "$BUILD_DIR/sample.img")
[ -f "$SAMPLE" ] || skip "no sample disk"
cd "$WORK" || fail "no scratch directory"

# More than a pipe holds, so that writes go on after the reader is gone.
owners=()
for ((c = 2; c < 3000; c++)); do owners+=(--owner "$c"); done
runs=("--report files ${owners[*]}" "--json --report summary,files ${owners[*]}"
  "--export-map $WORK/map.png ${owners[*]}")

for args in "${runs[@]}"; do
  # shellcheck disable=SC2086  # the words of $args are the options
  timeout 20 "$ZIRORE" "$SAMPLE" $args 2>default.err | head -1 >/dev/null
  rc=${PIPESTATUS[0]}
  [ "$rc" = 141 ] || fail "SIGPIPE: exit code $rc (${args:0:30})"
  [ -s default.err ] && fail "SIGPIPE: standard error not empty (${args:0:30})"

  # shellcheck disable=SC2086
  (trap '' PIPE; timeout 20 "$ZIRORE" "$SAMPLE" $args 2>ignored.err | head -1 >/dev/null
    exit "${PIPESTATUS[0]}")
  rc=$?
  [ "$rc" = 3 ] || fail "SIGPIPE ignored: exit code $rc (${args:0:30})"
  [ -s ignored.err ] && fail "SIGPIPE ignored: standard error not empty: $(head -1 ignored.err)"
done

# A full device is not a reader that left: it is told.
(trap '' PIPE; "$ZIRORE" "$SAMPLE" --report files >/dev/full 2>full.err)
rc=$?
[ "$rc" = 3 ] || fail "/dev/full: exit code $rc"
[ "$(cat full.err)" = "zirore: output could not be written" ] || fail "/dev/full: $(cat full.err)"
timeout 10 "$ZIRORE" "$SAMPLE" --export-map /dev/stdout | cat >piped.png
[ "${PIPESTATUS[0]}" = 0 ] || fail "a piped picture"
[ "$(head -c 4 piped.png | od -An -c | tr -d ' ')" = "211PNG" ] || fail "the piped picture is no PNG"
echo "closed pipe: ok"
