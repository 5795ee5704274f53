#!/usr/bin/env bash
# From a fresh copy of the sources, the README's plain commands build and install the program,
# its manual page and its bash completion into a prefix; the page renders with man and covers
# every option, key and exit code; the completion loads in bash and completes.
ZIRORE=$1
source "$(dirname "$0")/window_lib.sh"
need_tools cmake git man bash
SOURCE=$(cd "$WINDOW_LIB_DIR/../.." && pwd)
git -C "$SOURCE" rev-parse --git-dir >/dev/null 2>&1 || skip "the sources are not a git checkout"

# The files a clone would hold (and the ones not yet committed, but not what git ignores).
COPY=$WORK/src
mkdir -p "$COPY"
(cd "$SOURCE" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  xargs -0 cp --parents -t "$COPY") || fail "could not copy the sources"
PREFIX=$WORK/prefix
(cd "$COPY" &&
  cmake --preset release -DZIRORE_TESTS=OFF -DZIRORE_BENCH=OFF >"$WORK/configure.log" 2>&1 &&
  cmake --build --preset release -j 4 >"$WORK/build.log" 2>&1 &&
  cmake --install build/release --prefix "$PREFIX" >"$WORK/install.log" 2>&1) ||
  fail "configure, build or install failed: $(tail -n 5 "$WORK"/*.log)"

BIN=$PREFIX/bin/zirore
PAGE=$PREFIX/share/man/man1/zirore.1
COMPLETION=$PREFIX/share/bash-completion/completions/zirore
for f in "$BIN" "$PAGE" "$COMPLETION"; do [ -e "$f" ] || fail "not installed: $f"; done
"$BIN" --version | grep -q '^zirore [0-9]' || fail "the installed program does not run"

# The page renders without a warning, and names every launcher option the program knows,
# every map key, every exit code.
MANWIDTH=100 man --warnings -l "$PAGE" >"$WORK/page.txt" 2>"$WORK/man.err" || fail "man -l failed"
[ ! -s "$WORK/man.err" ] || fail "man warns: $(head -n 3 "$WORK/man.err")"
grep -q 'zirore - show a FAT volume as a map of its clusters' "$WORK/page.txt" ||
  fail "the page has no NAME line"
grep -q "zirore $("$BIN" --version | cut -d' ' -f2)" "$WORK/page.txt" ||
  fail "the page does not carry the program's version"
for option in $("$BIN" --help | grep -oE '^ +--[a-z-]+' | tr -d ' '); do
  grep -q -- "$option" "$WORK/page.txt" || fail "the page does not name $option"
done
for word in '/?' '/M' '/S' 'F1' 'PgDn' 'Home' 'Enter' 'Esc, Q, X' 'U, F, B, L, A' 'D, S, H, W' \
  'G, R' 'Ctrl-A' '@snap=' '@idle=' '@@OFFSET' 'REPORTS' 'EXIT STATUS' 'Graphics error:'; do
  grep -qF -- "$word" "$WORK/page.txt" || fail "the page does not name $word"
done
for code in 0 1 2 3 203; do
  grep -qE "^ +$code\b" "$WORK/page.txt" || fail "the page does not explain exit code $code"
done

# The completion loads by itself and completes options, images and partition suffixes.
[ "$(bash -c "source '$COMPLETION' && complete -p zirore")" = "complete -F _zirore zirore" ] ||
  fail "the completion does not register for zirore"
truncate -s 8M "$WORK/disk.img"
printf 'label: dos\nstart=2048, size=4096, type=6\nstart=6144, type=83\n' |
  sfdisk -q "$WORK/disk.img" 2>/dev/null || skip "sfdisk is missing"
complete_words() {
  # The words bash would offer for the command line "$@" (the last word being completed), its
  # words split as bash-completion has them, not at "@" (completion_test.sh types into bash).
  PATH="$PREFIX/bin:$PATH" bash -c '
    source "$0"
    COMP_WORDBREAKS=${COMP_WORDBREAKS//@/}
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    _zirore
    printf "%s\n" "${COMPREPLY[@]}"' "$COMPLETION" "$@"
}
[ "$(complete_words zirore --dr)" = "--drive" ] || fail "--dr does not complete to --drive"
[ "$(complete_words zirore --mode 640x480x)" = $'640x480x16\n640x480x2' ] ||
  fail "--mode does not offer modes"
# Partition 2 is Linux's: only the FAT one is offered.
[ "$(complete_words zirore "$WORK/disk.img@")" = "$WORK/disk.img@1" ] ||
  fail "IMAGE@ offers: $(complete_words zirore "$WORK/disk.img@")"
[ "$(complete_words zirore --drive "$WORK/disk.img@")" = "$WORK/disk.img@1" ] ||
  fail "--drive PATH@ does not offer partitions"
[ "$(complete_words zirore --drive C = "$WORK/disk.i")" = "$WORK/disk.img" ] ||
  fail "--drive C=PATH does not complete the path"
[ "$(complete_words zirore "$WORK/dis")" = "$WORK/disk.img" ] || fail "no image file offered"
# Every launcher option --help names is offered, and --display's values.
offered=$(complete_words zirore --)
for option in $("$BIN" --help | grep -oE '^ +--[a-z-]+' | tr -d ' '); do
  grep -qx -- "$option" <<<"$offered" || fail "the completion does not offer $option"
done
[ "$(complete_words zirore --display "")" = $'sdl\nterm\nheadless' ] ||
  fail "--display offers: $(complete_words zirore --display "")"
complete_words zirore /M | grep -qx '/M' || fail "the program's options are not offered"
echo "install, manual page and completion: ok"
