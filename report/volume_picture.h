#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/cluster_flags.h"
#include "fs/cluster_state.h"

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

// Fills `states` with the shown states of consecutive blocks from block `first`: each the most
// telling state of its shown clusters (BlockState), NotShown when none is shown. Asked only for
// blocks the layout holds.
using BlockStateSource = std::function<void(uint64_t first, std::span<ClusterState> states)>;

// The states of the blocks of `layout` as the map works them out from a table's entries and its
// shown clusters (map/block_states.h); clusters past the entries or the flags held are in none.
// The table and the flags must outlive the source.
BlockStateSource TableBlockStates(const AllocationTable& table, const ClusterFlags& shown,
                                  const PictureLayout& layout);

// The pixel rows of a strip as the picture of a volume is written: a strip of the widest
// picture is 256 KiB.
inline constexpr int kPictureStripRows = 64;

// The picture drawn a strip of pixel rows at a time, so that the picture of a volume of
// millions of clusters is never held whole: whatever strips it is drawn in, they meet to the
// picture DrawVolumePicture draws whole.
class VolumePictureStrips {
 public:
  // The picture of clusters 0 to lastCluster, `counts` being clusters 2 to the last by the
  // state they show (as VolumePicture's); in the design's colours, or its patterns when
  // `monochrome`.
  VolumePictureStrips(uint32_t lastCluster, const std::array<uint64_t, 6>& counts, bool monochrome,
                      const PictureLegend& legend);

  int Width() const { return width_; }
  int Height() const { return height_; }
  const PictureLayout& Layout() const { return layout_; }

  // Draws the pixel rows from `top` on into `pixels`, which holds whole rows of Width() palette
  // indices, as many as lie in the picture; the blocks' states come from `states`, asked once
  // for the blocks of the rows drawn.
  void Draw(int top, std::span<uint8_t> pixels, const BlockStateSource& states);

 private:
  // Map row y's pixels, of blocks `states` (the row's, from its first).
  void DrawMapRow(int y, std::span<const ClusterState> states, uint8_t* pixels) const;
  // The legend's pixels that lie in rows [top, bottom).
  void DrawLegend(int top, int bottom, std::span<uint8_t> pixels) const;

  PictureLayout layout_;
  std::array<uint64_t, 6> counts_;
  bool monochrome_;
  std::vector<std::string> lines_;  // the label and type, the scale
  size_t countWidth_ = 1;
  int width_ = 0;
  int height_ = 0;
  std::vector<ClusterState> blocks_;  // the blocks of the rows being drawn
};

// Draws `clusterStates` (one ClusterState value 0 to 5 per cluster, from cluster 0; NotShown for
// a cluster that is not shown) in the design's colours, or its patterns when `monochrome`, and
// the legend below: each state's swatch, name and count, then the label, the FAT type and the
// scale. The whole picture at once, for a volume small enough to hold it.
VolumePicture DrawVolumePicture(std::span<const uint8_t> clusterStates, bool monochrome,
                                const PictureLegend& legend);
