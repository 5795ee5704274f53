#include "map/map_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "fs/text_utils.h"
#include "map/block_scale.h"
#include "map/block_states.h"
#include "pc/graphics.h"

namespace {

// Width of the position indicator at the right edge of the screen.
constexpr int32_t kIndicatorWidth = 4;

constexpr size_t kWordBits = ClusterFlags::kWordBits;

// ForEachBlock for blocks of k > 1 clusters, from `cluster` up to `end`, a row at a time: a
// function of its own, so that the loop of one cluster a block keeps its registers to itself.
template <typename Paint>
[[gnu::noinline]] void ForEachClusterBlock(const FatTable& fat, const MapView& view,
                                           uint32_t cluster, uint32_t end, Paint paint) {
  const uint64_t k = view.clustersPerBlock;
  const auto columns = static_cast<uint64_t>(view.columns);
  std::vector<ClusterState> row(static_cast<size_t>(columns));
  uint64_t at = cluster;
  int y = 0;
  for (int32_t r = 0; r < view.rows && at < end; ++r, y += view.blockHeight, at += columns * k) {
    const uint64_t blocks = std::min(columns, (end - at + k - 1) / k);
    const std::span<ClusterState> states = std::span(row).first(static_cast<size_t>(blocks));
    BlockStates(fat, static_cast<uint32_t>(at), end, static_cast<uint32_t>(k), states);
    int x = 0;
    for (const ClusterState state : states) {
      paint(x, y, state);
      x += view.blockWidth;
    }
  }
}

// Calls paint(x, y, state) for every block on the screen, row by row. Clusters beyond
// lastCluster, or beyond the entries the table holds, are not drawn. A template, so that each
// block shape gets its own loop without a call through a pointer per block.
template <typename Paint>
void ForEachBlock(const FatTable& fat, const MapView& view, Paint paint) {
  const auto heldEnd =
      static_cast<uint32_t>(std::min(fat.table.Entries().size(), fat.shown.size()));
  uint32_t end = std::min(static_cast<uint32_t>(fat.lastCluster) + 1, heldEnd);
  uint32_t cluster = view.firstCluster;
  const uint32_t k = view.clustersPerBlock;
  if (k > 1) {
    ForEachClusterBlock(fat, view, cluster, end, paint);
    return;
  }
  // The table's arrays in locals: what paint stores cannot make the loop read them again.
  const uint64_t* shown = fat.shown.Words().data();
  const uint32_t* entries = fat.table.Entries().data();
  const int32_t rows = view.rows;
  const int32_t columns = view.columns;
  const int width = view.blockWidth;
  const int height = view.blockHeight;
  int y = 0;
  for (int32_t row = 0; row < rows && cluster < end; ++row, y += height) {
    int x = 0;
    for (int32_t column = 0; column < columns && cluster < end; ++column, ++cluster, x += width) {
      // Clusters 0 and 1 are reserved whatever their entries hold.
      const bool isShown = (shown[cluster / kWordBits] >> (cluster % kWordBits) & 1) != 0;
      ClusterState state = !isShown      ? ClusterState::NotShown
                           : cluster < 2 ? ClusterState::Reserved
                                         : StateOfValue(entries[cluster]);
      paint(x, y, state);
    }
  }
}

void DrawBlocks(Graphics& g, const FatTable& fat, bool monochrome, const MapView& view) {
  const int maxColor = g.GetMaxColor();
  // The colour of each state for pixels and lines; monochrome draws only black and white.
  std::array<int, kStateCount> colors{};
  for (size_t s = 0; s < kStateCount; ++s) {
    auto state = static_cast<ClusterState>(s);
    if (!monochrome) {
      colors[s] = StateColors[s];
    } else {
      colors[s] = (state == ClusterState::Free || state == ClusterState::NotShown) ? 0 : maxColor;
    }
  }
  const int width = view.blockWidth;
  const int height = view.blockHeight;

  if (width == 1 && height == 1) {
    ForEachBlock(
        fat, view, [&](int x, int y, ClusterState state) __attribute__((always_inline)) {
          g.PutPixel(x, y, colors[static_cast<size_t>(state)]);
        });
  } else if (width == 1 || height == 1) {
    // The walkabout box leaves XOR mode behind; blocks must replace what is on the screen.
    g.SetWriteMode(kCopyPut);
    g.SetLineStyle(kSolidLine, 0, kNormWidth);
    ForEachBlock(
        fat, view, [&](int x, int y, ClusterState state) __attribute__((always_inline)) {
          g.SetColor(colors[static_cast<size_t>(state)]);
          g.Line(x, y, x + width - 1, y + height - 1);
        });
  } else {
    // Whole rows of blocks at a time: each block's fill looked up once, no clipping or fill
    // setting per block. The fill settings end as one Bar per block would leave them.
    std::vector<Graphics::BlockFill> fills;
    std::vector<uint8_t> solid;
    const auto columns = static_cast<size_t>(std::max<int32_t>(view.columns, 0));
    fills.reserve(monochrome ? columns : 0);
    solid.reserve(monochrome ? 0 : columns);
    int rowTop = 0;
    ClusterState lastState = ClusterState::NotShown;
    bool any = false;
    auto flush = [&] {
      if (monochrome && !fills.empty()) g.FillBlockRow(rowTop, width, height, fills);
      if (!monochrome && !solid.empty()) g.FillBlockRow(rowTop, width, height, solid);
      fills.clear();
      solid.clear();
    };
    ForEachBlock(
        fat, view, [&](int x, int y, ClusterState state) __attribute__((always_inline)) {
          if (x == 0) {
            flush();
            rowTop = y;
          }
          if (monochrome) {
            fills.push_back({&StatePattern(state), maxColor});
          } else {
            solid.push_back(static_cast<uint8_t>(colors[static_cast<size_t>(state)]));
          }
          lastState = state;
          any = true;
        });
    flush();
    if (any) {
      if (monochrome) {
        g.SetFillPattern(StatePattern(lastState), maxColor);
      } else {
        g.SetFillStyle(kSolidFill, colors[static_cast<size_t>(lastState)]);
      }
    }
  }
}

// The dotted strip stands for the whole FAT, its solid part for the clusters on the screen.
void DrawIndicator(Graphics& g, const FatTable& fat, const MapView& view) {
  const int maxX = g.GetMaxX();
  const int maxY = g.GetMaxY();
  const int maxColor = g.GetMaxColor();
  g.SetFillStyle(kCloseDotFill, maxColor);
  g.Bar(maxX - (kIndicatorWidth - 1), 0, maxX, maxY);

  // A table of cluster 0 alone is all on the screen; it must not divide by zero.
  // In blocks: with k = 1 a block is a cluster.
  const uint32_t k = view.clustersPerBlock;
  const int32_t lastBlock = static_cast<int32_t>(LastBlock(fat.lastCluster, k));
  const auto firstBlock = static_cast<int32_t>(view.firstCluster / k);
  long top = 0;
  long bottom = maxY + 1;
  if (lastBlock != 0) {
    const double last = lastBlock;
    const double height = maxY + 1;
    int32_t onScreen = view.columns * view.rows;
    int32_t end = MinLong(lastBlock, firstBlock + onScreen);
    top = std::lround(firstBlock / last * height);
    bottom = std::lround(end / last * height);
  }
  g.SetFillStyle(kSolidFill, maxColor);
  if (top <= bottom) {
    g.Bar(maxX - (kIndicatorWidth - 1), static_cast<int>(top), maxX, static_cast<int>(bottom));
  }
}

}  // namespace

ClusterState DisplayState(const FatTable& fat, uint32_t cluster) {
  return fat.IsShown(cluster) ? StateOf(fat, cluster) : ClusterState::NotShown;
}

void DrawMap(Graphics& g, const FatTable& fat, bool monochrome, MapView& view, bool clearFirst) {
  if (clearFirst) g.ClearDevice();

  if (view.blockWidth >= 1 && view.blockHeight >= 1) {
    view.columns = MaxLong(0, (g.GetMaxX() - (kIndicatorWidth - 1)) / view.blockWidth);
    view.rows = MaxLong(0, (g.GetMaxY() + 1) / view.blockHeight);
  } else {
    view.columns = 0;
    view.rows = 0;
  }
  if (view.columns > 0) {
    // Rows start at a multiple of the columns, in blocks.
    const uint32_t row = static_cast<uint32_t>(view.columns) * view.clustersPerBlock;
    view.firstCluster = view.firstCluster - view.firstCluster % row;
  }

  if (view.columns > 0 && view.rows > 0) DrawBlocks(g, fat, monochrome, view);
  DrawIndicator(g, fat, view);
}

uint32_t StartClustersFor(Graphics& g, const FatTable& fat) {
  if (!fat.fat32 && !fat.exfat) return 1;
  // 1 x 1 blocks: (maxX - 3) columns, maxY + 1 rows, as DrawMap lays them.
  const int64_t columns = std::max<int64_t>(0, int64_t{g.GetMaxX()} - 3);
  const int64_t rows = std::max<int64_t>(0, int64_t{g.GetMaxY()} + 1);
  return StartClustersPerBlock(fat.lastCluster, static_cast<uint64_t>(columns * rows));
}
