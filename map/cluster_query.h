#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ownership.h"
#include "fs/allocation_table.h"
#include "fs/file_tree.h"
#include "map/viewer_state.h"

class Graphics;
struct MapView;

// Above this lastCluster the owner search is slow enough to say so on the screen.
inline constexpr uint16_t kSearchBoxAbove = 10000;
// How long the answer stays up without a key.
inline constexpr uint16_t kAnswerSeconds = 5;

// A small black box in the middle of the graphics screen and the pixels it covers, so that it
// can be taken off again without a trace. `saved` is empty while no box is up.
struct MessageBox {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
  std::optional<std::vector<uint8_t>> saved;
};

// Saves the pixels under a box that fits `text` exactly left and right and reaches two pixels
// above it, fills the box black and draws the text centred in it, in the current text settings
// (the query sets them: default font, centred both ways, maximum colour). A text wider than the
// screen loses characters from its start, which a leading "..." stands for, so that the box
// never reaches past the screen's edges. A box already up is taken off first.
void ShowMessageBox(Graphics& g, MessageBox& box, std::string_view text);
// Puts the saved pixels back and forgets them; nothing when no box is up.
void HideMessageBox(Graphics& g, MessageBox& box);

// The cluster number under the walkabout box: firstCluster + boxX div blockWidth +
// (boxY * columns) div blockHeight, in 32 bits: a box past cluster 65,535 on the last screen of
// a large FAT16 volume stands beyond the FAT, not on a low cluster that 16 bits would wrap to.
uint32_t BoxedCluster(const MapView& view);
// The first cluster of the boxed block when blocks stand for k > 1 clusters: firstCluster +
// the block's place in the grid times k, in 32 bits (past the last cluster on the last screen).
uint32_t BoxedBlockFirst(const MapView& view);

// Finds the owner of a cluster in use; the analysis layer's FindOwner in the program.
using OwnerSearch =
    std::function<Owner(const AllocationTable& table, const FileTree& tree, uint32_t cluster)>;

// Enter on the map: shows what the boxed cluster is ("Beyond FAT", or its number, ":  " and
// "not shown", "Free", "Reserved", "Bad", the owner's path ("\" for a FAT32 root's own chain;
// by long names with --long-names) or "Lost") for up to 5 seconds, then
// puts the screen back exactly as it was. Enter and Esc close the box and are swallowed; any
// other key closes it and is handed back through the key ring as the main loop's next key; when
// the time runs out no key reaches the main loop. On drives of more than 10000 clusters a
// "Searching..." box stands while the owner is looked for. A path too wide for the screen keeps
// the number and loses the start of the path (a leading "..." stands for it).
void QueryBoxedCluster(Machine& m, ViewerState& state, const MapView& view);
// The same with the owner search given, so that a caller can watch the screen while it runs.
void QueryBoxedCluster(Machine& m, ViewerState& state, const MapView& view,
                       const OwnerSearch& search);
