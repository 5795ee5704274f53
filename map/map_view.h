#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "map/cluster_chain.h"
#include "map/fat_table.h"

class Graphics;

// What part of the map is on the screen and where the walkabout box stands. Owned by the main
// loop; DrawMap sets `columns` and `rows` and may lower `firstCluster`.
struct MapView {
  uint32_t firstCluster = 0;  // drawn in the top-left block; a multiple of `columns` once drawn
  int16_t blockWidth = 1;     // pixels, 1 to 9
  int16_t blockHeight = 1;    // pixels, 1 to 9
  int32_t columns = 0;        // blocks per row: (maxX - 3) div blockWidth
  int32_t rows = 0;           // block rows: (maxY + 1) div blockHeight
  uint16_t boxX = 0;          // left pixel of the boxed block, a multiple of blockWidth
  uint16_t boxY = 0;          // top pixel of the boxed block, a multiple of blockHeight
  // k: the clusters a block stands for, a power of two (map/block_scale.h); the keys - and
  // + change it. With 1, the map of the design.
  uint32_t clustersPerBlock = 1;
};

inline constexpr size_t kStateCount = 6;

// The colour number of each ClusterState in colour mode, indexed by the state's value. The help
// screen shows the same numbers as text colours.
inline constexpr std::array<uint8_t, kStateCount> StateColors = {
    10,  // Free: light green
    14,  // Reserved: yellow
    4,   // Bad: red
    3,   // LastInFile: cyan
    1,   // Used: blue
    8,   // NotShown: dark grey
};

using FillPattern = std::array<uint8_t, 8>;

// The 8 x 8 monochrome pattern of each ClusterState: top row first, high bit leftmost, 1 bits
// in the maximum colour on black.
inline constexpr std::array<FillPattern, kStateCount> StatePatterns = {{
    {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF},  // Free: horizontal lines
    {0x88, 0x55, 0x22, 0x55, 0x88, 0x55, 0x22, 0x55},  // Reserved: crosshatch
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},  // Bad: checkered
    {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55},  // LastInFile: vertical lines
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // Used: solid
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // NotShown: empty
}};

inline constexpr uint8_t StateColor(ClusterState state) {
  return StateColors[static_cast<size_t>(state)];
}
inline constexpr const FillPattern& StatePattern(ClusterState state) {
  return StatePatterns[static_cast<size_t>(state)];
}

// The state a block shows: NotShown when the cluster's shown bit is clear, else its state.
ClusterState DisplayState(const FatTable& fat, uint32_t cluster);

// Draws the blocks of clusters firstCluster (first lowered to a multiple of the columns) to
// lastCluster that fit on the screen, one drawing call each, and the position indicator in the
// four rightmost pixel columns. `clearFirst` clears the screen first; otherwise every visible
// block is repainted over what is there. Blocks always replace pixels, whatever write mode was
// set; the fill style is left solid in the maximum colour. Clusters `fat` does not hold
// and block sizes below 1 draw no blocks.
void DrawMap(Graphics& g, const FatTable& fat, bool monochrome, MapView& view, bool clearFirst);

// The k a map of `fat` starts at: on FAT32, the smallest that puts the whole volume on one
// screen of 1 x 1 blocks when it does not fit as it is; 1 on FAT12/FAT16, as designed.
uint32_t StartClustersFor(Graphics& g, const FatTable& fat);
