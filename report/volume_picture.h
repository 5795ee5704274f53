#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The picture of a whole volume: every cluster a block in rows of a fixed number of blocks,
// then a legend. Pure: it draws into palette indices and knows no file.

// Where the blocks go. A block stands for `clustersPerBlock` clusters (1 while the blocks fit in
// 4096 x 4096 pixels, else the smallest power of two that fits). Rows hold `columns` blocks, the
// smallest power of two from 64 to 4096 whose square holds every block; a block is
// `blockPixels` square: 8 for rows of up to 128 blocks, 4 for 256, 2 for 512, else 1.
struct PictureLayout {
  uint32_t clustersPerBlock = 1;
  uint64_t blocks = 0;
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint32_t blockPixels = 1;
  int mapWidth = 0;
  int mapHeight = 0;
};

// The layout for clusters 0 to lastCluster.
PictureLayout PlanPicture(uint32_t lastCluster);

// The state a block of clusters shows: MostTellingState of its shown clusters' states; NotShown
// when none is shown. States are ClusterState values 0 to 5.
uint8_t BlockState(std::span<const uint8_t> clusterStates);

// What the legend tells besides the counts.
struct PictureLegend {
  std::string label;    // CP437 bytes
  std::string fatType;  // "FAT16"
  uint64_t bytesPerCluster = 0;
};

// The drawn picture: one palette index per pixel, row by row, over the 16 standard colours.
struct VolumePicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::array<uint64_t, 6> counts{};  // clusters 2 to the last, by shown state
  PictureLayout layout;
};

// The names the legend gives the states, as the help screen names them.
extern const std::array<const char*, 6> kPictureStateNames;

// Draws `clusterStates` (one ClusterState value 0 to 5 per cluster, from cluster 0; NotShown for
// a cluster that is not shown) in the design's colours, or its patterns when `monochrome`, and
// the legend below: each state's swatch, name and count, then the label, the FAT type and the
// scale.
VolumePicture DrawVolumePicture(std::span<const uint8_t> clusterStates, bool monochrome,
                                const PictureLegend& legend);
