#!/usr/bin/env bash
# Layers only go down: a source may include its own folder's headers and those of folders of a
# lower rank, never one of the same or a higher rank. Also checks itself on a tree with an
# include that goes up. Usage: layers_test.sh [ZIRORE BUILD_DIR] (both unused).
set -euo pipefail

# Folder ranks, from the bottom up.
declare -A rank=(
  [platform]=0 # files, the clock, the display drivers and the DOS, BIOS and console stand-ins
  [support]=1  # keyboard input, text and file-name routines
  [fs]=2       # the file-system core: geometry, FAT codecs and table, chains, the tree
  [disk]=3     # the disk reader over the DOS services, the core's reader of DOS drives
  [fat]=4      # the program's FAT table with its shown bits
  [analysis]=3 # owners, lost clusters, cross-links, selections, counts
  [dirtree]=5  # the program's side of the core's tree: read through DOS, the lent table, names
  [mapview]=6  # the map, the box, the highlight commands, the query, the program's state
  [screens]=7  # information and help screens, the change dialog
  [report]=7   # the answers from the shell: text and JSON writers, the picture
  [shell]=8    # start-up, command line, main loop
)

# Prints one line per include that does not go down; returns 1 when there is one.
check() {
  local root=$1 bad=0 folder file included target
  for folder in "${!rank[@]}"; do
    [ -d "$root/$folder" ] || continue
    while IFS= read -r file; do
      while IFS= read -r included; do
        target=${included%%/*}
        [ "$target" = "$folder" ] && continue
        [ -n "${rank[$target]+x}" ] || continue
        if ((rank[$target] >= rank[$folder])); then
          echo "${file#"$root"/} includes $included: $target is not below $folder"
          bad=1
        fi
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$root/$folder" -name '*.h' -o -name '*.cc')
  done
  return $bad
}

# The checker must see an include that goes up.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/fs" "$scratch/shell"
echo '#include "shell/viewer_state.h"' >"$scratch/fs/x.cc"
echo '#include "fs/x.h"' >"$scratch/shell/y.cc"
if check "$scratch" >/dev/null; then
  echo "layers_test: the checker missed an include that goes up" >&2
  exit 1
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
if ! check "$root"; then
  echo "layers_test: includes go up a layer (see above)" >&2
  exit 1
fi
# The process ends in shell/ alone: everything below returns its way out as a value.
exits=$(grep -rnE '\bstd::(exit|quick_exit|abort)\b|[^_:.>a-z]exit\(' --include='*.h' --include='*.cc' \
  "$root"/{platform,support,fs,disk,analysis,fat,dirtree,mapview,report,screens} 2>/dev/null || true)
if [ -n "$exits" ]; then
  echo "$exits"
  echo "layers_test: the process is ended below shell/ (see above)" >&2
  exit 1
fi
echo "layers_test: every include goes down, and no layer below shell/ ends the process"
