# Shared by the terminal display's tests: the program in a tmux pane that runs a plain shell,
# keys sent to it and the pane's cells captured. Sourced after window_lib.sh, never run by
# itself; every wait has a limit.
#
# The sourcing script sets ZIRORE (the program) and BUILD_DIR.

TERM_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCREEN="python3 $TERM_LIB_DIR/term_screen.py"
TMUX_SOCKET="zirore-term-$$"
tm() { tmux -L "$TMUX_SOCKET" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; cleanup' EXIT

# Runs a command; its wait status as its parent sees it ("exit N" or "signal N") goes to the
# file named first. (Perl, since Python leaves SIGPIPE ignored or sets it to its default for
# the command, whatever it was given.)
cat >"$WORK/status.pl" <<'PL'
system(@ARGV[1 .. $#ARGV]);
open(my $out, ">", $ARGV[0]) or die;
print $out ($? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8)), "\n";
PL

# A pane of COLUMNS x ROWS running a plain shell whose prompt is "READY> ".
new_pane() {
  local i
  tm kill-server 2>/dev/null
  # A server that is still going away refuses the next one for a moment.
  for i in $(seq 1 20); do
    tm new-session -d -x "$1" -y "$2" "env PS1='READY> ' bash --norc --noprofile -i" \
      2>/dev/null && break
    [ "$i" = 20 ] && fail "tmux cannot start"
    sleep 0.2
  done
  wait_for_prompt
}
capture() { tm capture-pane -p -e -N >"$1"; }
wait_for_prompt() {
  local i
  for i in $(seq 1 100); do
    tm capture-pane -p | grep -qE 'READY> ?$' && return 0
    sleep 0.1
  done
  fail "the pane shows no shell prompt"
}
# Runs a command line in the pane's shell.
run_in_pane() { tm send-keys -l "$1" && tm send-keys Enter; }
# Waits until a check of the pane succeeds; $1 names what is waited for.
wait_for() {
  local what=$1 i out=
  shift
  for i in $(seq 1 60); do
    capture "$WORK/pane.txt"
    out=$("$@" 2>&1) && return 0
    sleep 0.15
  done
  cp "$WORK/pane.txt" "$WORK/failed-pane.txt"
  fail "the pane does not show $what: $out"
}
# Starts the program in the pane: $1 runs first in the same subshell (a trap, say), the rest
# are its arguments, with 24-bit colour. Its wait status goes to $WORK/status.txt, the
# terminal's settings before and after to $WORK/before.txt and after.txt. No core files.
start_in_pane() {
  rm -f "$WORK/status.txt" "$WORK/after.txt"
  run_in_pane "(ulimit -c 0; stty -a >$WORK/before.txt; $1 COLORTERM=truecolor perl $WORK/status.pl $WORK/status.txt $ZIRORE ${*:2} 2>$WORK/term.err; stty -a >$WORK/after.txt)"
}
program_pid() {
  local parent
  parent=$(pgrep -f "$WORK/status.pl $WORK/status.txt" | head -n 1)
  [ -n "$parent" ] && pgrep -P "$parent" | head -n 1
}
# The pane's mouse reporting, as tmux has it from the program: four flags (every move, button
# motion, presses, SGR form), "0000" when off.
mouse_flags() { tm display -p '#{mouse_all_flag}#{mouse_button_flag}#{mouse_standard_flag}#{mouse_sgr_flag}'; }
# Fails unless the terminal's mouse reporting is off again; $1 says after what.
expect_mouse_off() {
  local flags
  flags=$(mouse_flags)
  [ "$flags" = 0000 ] || fail "$1: the mouse reporting is still on (tmux's flags $flags)"
}

# Waits for the program to end, then checks its wait status ("exit N" or "signal N"), the
# shell back in the pane, the terminal's settings as before and the main screen shown.
expect_back_at_shell() {
  local status=$1 what=$2 i
  for i in $(seq 1 100); do
    [ -s "$WORK/status.txt" ] && [ -s "$WORK/after.txt" ] && break
    sleep 0.1
  done
  [ -s "$WORK/status.txt" ] || fail "$what: the program did not end"
  [ "$(cat "$WORK/status.txt")" = "$status" ] ||
    fail "$what: $(cat "$WORK/status.txt"), want $status"
  wait_for_prompt
  diff "$WORK/before.txt" "$WORK/after.txt" >/dev/null ||
    fail "$what: stty -a differs afterwards: $(diff "$WORK/before.txt" "$WORK/after.txt" | tr '\n' ' ')"
  tm capture-pane -p | grep -q '▀' && fail "$what: the map is still in the pane"
  tm display -p '#{alternate_on}' | grep -qx 0 || fail "$what: the alternate screen is still on"
  expect_mouse_off "$what"
  return 0
}
