#!/usr/bin/env bash
# Every signal whose default action ends the process gives the terminal back in the terminal
# display (its mode as `stty -a` shows it, the main screen) and then ends the program by that
# signal, so that its parent sees it killed; one ignored when the program started stays
# ignored. SIGTSTP gives the terminal back while stopped, and after `fg` the program has it
# again, as after a SIGSTOP from outside.
ZIRORE=$1
BUILD_DIR=$2
source "$(dirname "$0")/window_lib.sh"
need_tools tmux python3 perl pgrep
source "$(dirname "$0")/term_lib.sh"
SAMPLE=$BUILD_DIR/sample.img
[ -f "$SAMPLE" ] || skip "no sample disk in $BUILD_DIR"

new_pane 80 25
start_map() {
  start_in_pane "$1" --display term --drive "A=$SAMPLE" A:
  wait_for "the map ${2:-}" $SCREEN has "$WORK/pane.txt" "▀"
}

for name in PIPE USR1 ALRM HUP INT QUIT ILL TRAP ABRT BUS FPE SEGV USR2 TERM STKFLT XCPU \
  XFSZ VTALRM PROF IO PWR SYS RTMIN RTMIN+5 RTMAX; do
  number=$(kill -l "$name") || fail "no signal $name here"
  start_map "" "before SIG$name"
  pid=$(program_pid)
  # A signal the program handles itself (a sanitizer's fault handlers) is its handler's.
  caught=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status")
  if (((0x$caught >> (number - 1)) & 1)); then
    echo "SIG$name has a handler of the program's own: not sent"
    tm send-keys Escape
    expect_back_at_shell "exit 0" "Esc instead of SIG$name"
    continue
  fi
  kill -s "$name" "$pid" || fail "cannot send SIG$name"
  expect_back_at_shell "signal $number" "SIG$name"
done

# Ignored by the parent (nohup, a pipeline's writer): the program goes on, and still gives the
# terminal back when it ends as it may.
start_map "trap '' HUP PIPE USR1;" "with signals ignored"
pid=$(program_pid)
for name in HUP PIPE USR1; do kill -s "$name" "$pid" || fail "cannot send SIG$name"; done
sleep 0.5
capture "$WORK/pane.txt"
$SCREEN has "$WORK/pane.txt" "▀" >/dev/null || fail "an ignored signal ended the program"
tm send-keys F1
wait_for "the key help with signals ignored" $SCREEN has "$WORK/pane.txt" "Active keys:"
tm send-keys Escape
sleep 0.5
tm send-keys Escape
expect_back_at_shell "exit 0" "Esc with signals ignored"

# Job control: stopped, the shell has its own screen and mode; continued, the program has the
# terminal again, its keys raw.
pane_mode() { tm send-keys -l "stty -a >$WORK/$1" && tm send-keys Enter; }
same_mode() {
  for i in $(seq 1 50); do [ -s "$WORK/$1" ] && break; sleep 0.1; done
  diff "$WORK/before.txt" "$WORK/$1" >/dev/null || fail "$2: stty -a differs: $(diff "$WORK/before.txt" "$WORK/$1" | tr '\n' ' ')"
}
for stop in TSTP STOP; do
  start_map "" "before SIG$stop"
  pid=$(program_pid)
  # The whole job, as the terminal's Ctrl-Z would, so that the shell sees it stopped.
  kill -s "$stop" -- "-$(ps -o pgid= "$pid" | tr -d ' ')" || fail "cannot send SIG$stop"
  wait_for_prompt
  [ "$(tm display -p '#{alternate_on}')" = 0 ] || [ "$stop" = STOP ] ||
    fail "SIG$stop: the alternate screen is still on"
  rm -f "$WORK/stopped.txt"
  pane_mode stopped.txt
  [ "$stop" = STOP ] || same_mode stopped.txt "stopped by SIG$stop"
  [ "$stop" = STOP ] || expect_mouse_off "stopped by SIG$stop"
  wait_for_prompt
  run_in_pane fg
  wait_for "the map after SIG$stop and fg" $SCREEN has "$WORK/pane.txt" "▀"
  tm send-keys F1
  wait_for "the key help after SIG$stop and fg" $SCREEN has "$WORK/pane.txt" "Active keys:"
  tm send-keys Escape
  sleep 0.5
  tm send-keys Escape
  expect_back_at_shell "exit 0" "Esc after SIG$stop and fg"
done
echo "signals in the terminal: ok"
