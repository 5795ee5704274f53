#!/usr/bin/env bash
# Layers only go down: a source may include its own folder's headers and those of folders of a
# lower rank, never one of the same or a higher rank. Also checks itself on a tree with an
# include that goes up. Usage: layers_test.sh [ZIRORE BUILD_DIR] (both unused).
set -euo pipefail

# Folder ranks, from the bottom up.
declare -A rank=(
  [host]=0     # what Linux gives: sector sources, output files, memory, processors, signals
  [fs]=1       # the file systems as values: geometry, codecs, table, chains, tree, names
  [image]=2    # what lies on a disk around a file system: MBR, GPT, probes, the volume chosen
  [analysis]=2 # owners, lost clusters, cross-links, chain facts, counts, selections
  [pc]=3       # the designed program's PC: DOS, BIOS keyboard, graphics, video, console, keys
  [display]=4  # the window, terminal and headless drivers, and the choice between them
  [map]=5      # the map program's own model: its FAT view, tree, map, box, highlights, query
  [report]=6   # the answers from the shell: text and JSON writers, the picture
  [screens]=6  # information and help screens, the change dialog
  [shell]=7    # the launcher, start-up, command line, main loop
)

# Prints the units (a header and its source) that include each other, round a circle; returns 1
# when there is one. A unit is its folder and name without the ending.
circles() {
  local root=$1 folder file unit included
  for folder in "${!rank[@]}"; do
    [ -d "$root/$folder" ] || continue
    while IFS= read -r file; do
      unit=${file#"$root"/}
      unit=${unit%.*}
      echo "$unit $unit"
      while IFS= read -r included; do
        [ "${included%.h}" = "$unit" ] || echo "$unit ${included%.h}"
      done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$root/$folder" -name '*.h' -o -name '*.cc')
  done | { tsort 2>&1 >/dev/null || true; } | { grep -v 'input contains a loop' || true; } | sed 's/^tsort: /  /'
}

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

# And a circle of units.
mkdir -p "$scratch/fs"
echo '#include "fs/b.h"' >"$scratch/fs/a.cc"
echo '#include "fs/a.h"' >"$scratch/fs/b.cc"
if [ -z "$(circles "$scratch")" ]; then
  echo "layers_test: the checker missed two units that include each other" >&2
  exit 1
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
loops=$(circles "$root")
if [ -n "$loops" ]; then
  echo "$loops"
  echo "layers_test: units include each other round a circle (see above)" >&2
  exit 1
fi
if ! check "$root"; then
  echo "layers_test: includes go up a layer (see above)" >&2
  exit 1
fi
# The process ends in shell/ alone: everything below returns its way out as a value.
exits=$(grep -rnE '\bstd::(exit|quick_exit|abort)\b|[^_:.>a-z]exit\(' --include='*.h' --include='*.cc' \
  "$root"/{host,image,fs,analysis,pc,display,map,report,screens} 2>/dev/null || true)
if [ -n "$exits" ]; then
  echo "$exits"
  echo "layers_test: the process is ended below shell/ (see above)" >&2
  exit 1
fi
echo "layers_test: every include goes down, no units include each other, and no layer below shell/ ends the process"
