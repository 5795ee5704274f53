# The keys benchmark the whole-run scripts share, sourced by them. Before sourcing, set
# KEYS_BEFORE and KEYS_AFTER (the command line before and after the key script) and OUT (the
# markdown file the rows go to). card_keys SETUP KEY... appends a row a key: the milliseconds a
# press, as the difference between a run that presses it 20 times after SETUP and one that
# only does SETUP. Every press must change something, or it measures only the key script; text
# screens end with a key of their own.
mean_of() {
  hyperfine -N --warmup "$1" --runs "$2" --export-json /dev/stdout \
    "$KEYS_BEFORE '$3'$KEYS_AFTER" 2>/dev/null |
    sed -n 's/.*"mean": \([0-9.e-]*\).*/\1/p' | head -n 1
}
card_keys() {
  local setup=$1 base presses words mean
  shift
  base=$(mean_of 2 10 "${setup}q")
  for key in "$@"; do
    presses=""
    words=$(wc -w <<<"$key")
    for ((i = 0; i < 20; i += words)); do
      case $key in
        "?" | F1 | Enter) presses+="$key Esc " ;;
        *) presses+="$key " ;;
      esac
    done
    mean=$(mean_of 1 5 "${setup}${presses}q")
    awk -v k="$setup$key" -v m="$mean" -v b="$base" \
      'BEGIN { printf "| `%s` | %.2f |\n", k, (m - b) * 1000 / 20 }' >>"$OUT"
  done
}
