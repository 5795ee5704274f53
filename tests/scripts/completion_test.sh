#!/usr/bin/env bash
# The bash completion in a real interactive bash, typed on a pseudo-terminal: readline splits
# the words at "@" as a default bash does (COMP_WORDBREAKS), and IMAGE@ offers the partitions
# zirore mounts, not an extended one nor another file system; file names and options still
# complete. Once by itself, and once after bash-completion as Debian loads it, when installed.
ZIRORE=$(realpath "$1")
source "$(dirname "$0")/window_lib.sh"
need_tools bash python3 sfdisk mkfs.fat mkfs.ext4
COMPLETION=$(realpath "$WINDOW_LIB_DIR/../../completion/zirore")
mkdir -p "$WORK/images" && cd "$WORK/images" || fail "no scratch directory"

# @1 FAT, @2 extended, @5 and @6 FAT, @7 typed FAT32 but holding ext4.
truncate -s 16M disk.img
sfdisk -q disk.img <<'TABLE' || fail "sfdisk"
label: dos
start=2048, size=4096, type=6
start=6144, type=5
start=8192, size=4096, type=6
start=14336, size=4096, type=6
start=20480, size=4096, type=c
TABLE
for start in 2048 8192 14336; do
  mkfs.fat --offset "$start" disk.img 2048 >/dev/null || fail "mkfs.fat at $start"
done
mkfs.ext4 -q -F -E offset=$((20480 * 512)) disk.img 2048k 2>/dev/null || fail "mkfs.ext4"
cp disk.img 'my@disk.img'

# Each case: the line typed, then the words the command receives after readline's
# insert-completions (M-*, every completion inserted) or a Tab. Where "@" breaks words (bash
# alone; bash-completion takes it out of COMP_WORDBREAKS) readline replaces the word from its
# last "@", so the completions after the first are inserted from there.
run_cases() {
  local setup=$1 at_breaks=$2
  python3 - "$setup" "$at_breaks" <<'PY'
import os, pty, select, sys

setup, at_breaks = sys.argv[1], sys.argv[2] == "1"
def more(base, *numbers):
    return [("@" if at_breaks else base + "@") + n for n in numbers]
cases = [
    ("zirore disk.img@\x1b*", ["disk.img@1"] + more("disk.img", "5", "6")),
    ("zirore disk.img@5\t", ["disk.img@5"]),
    ("zirore --drive C=disk.img@\x1b*", ["--drive", "C=disk.img@1"] + more("disk.img", "5", "6")),
    ("zirore --drive=disk.img@6\t", ["--drive=disk.img@6"]),
    ("zirore my@disk.img@\x1b*", ["my@disk.img@1"] + more("my@disk.img", "5", "6")),
    ("zirore my@d\t", ["my@disk.img"]),
    ("zirore disk.img@@\x1b*", ["disk.img@@"]),
    ("zirore --dr\t", ["--drive"]),
]

env = dict(os.environ, INPUTRC="/dev/null", TERM="dumb", PS1="READY> ", HOME=os.getcwd())
pid, fd = pty.fork()
if pid == 0:
    # A new pseudo-terminal may keep the old kill character "@": a terminal's usual one instead.
    os.execvpe("sh", ["sh", "-c", "stty sane && exec bash --norc --noprofile -i"], env)

output = b""
def wait_for(marker):
    # Reads until the marker; a bash that never answers fails the test instead of hanging it.
    global output
    while marker not in output:
        ready, _, _ = select.select([fd], [], [], 60)
        if not ready:
            sys.exit("no %r from bash; it printed %r" % (marker, output[-300:]))
        try:
            output += os.read(fd, 4096)
        except OSError:
            sys.exit("bash ended; it printed %r" % output[-300:])
    before, _, output = output.partition(marker)
    return before

def run(line):
    os.write(fd, line.encode() + b"\n")
    return wait_for(b"READY> ")

wait_for(b"READY> ")
run(setup)
run("zirore() { printf 'ARG[%s]\\n' \"$@\"; }")
failed = False
for typed, expected in cases:
    text = run(typed).decode("utf-8", "replace")
    got = [l[4:l.index("]")] for l in text.replace("\r", "").split("\n") if l.startswith("ARG[")]
    if got != expected:
        print("%r gave %r, not %r" % (typed, got, expected))
        failed = True
text = run("complete -p zirore; printf 'BREAKS[%q]\\n' \"$COMP_WORDBREAKS\"").decode()
if "complete -F _zirore zirore" not in text or ("@" in text.split("BREAKS[")[-1]) != at_breaks:
    print("not registered, or not the word breaks expected: %r" % text)
    failed = True
os.write(fd, b"exit\n")
sys.exit(1 if failed else 0)
PY
}

BIN=$WORK/bin
mkdir -p "$BIN" && ln -sf "$ZIRORE" "$BIN/zirore"
run_cases "PATH='$BIN':\$PATH; source '$COMPLETION'" 1 || fail "the completion by itself"
BASH_COMPLETION=/usr/share/bash-completion/bash_completion
if [ -f "$BASH_COMPLETION" ]; then
  run_cases "PATH='$BIN':\$PATH; source '$BASH_COMPLETION'; source '$COMPLETION'" 0 ||
    fail "the completion after bash-completion"
fi
echo "completion: ok"
