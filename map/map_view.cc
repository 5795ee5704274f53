#include "map/map_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <type_traits>
#include <vector>

#include "fs/text_utils.h"
#include "map/block_scale.h"
#include "pc/graphics.h"

namespace {

// Width of the position indicator at the right edge of the screen.
constexpr int32_t kIndicatorWidth = 4;

constexpr uint8_t BitOf(ClusterState state) {
  return static_cast<uint8_t>(1u << static_cast<unsigned>(state));
}

constexpr size_t kWordBits = ClusterFlags::kWordBits;
static_assert(FatTable::kRunClusters == kWordBits);

// The state bits of the clusters of one word of shown flags (64 clusters from a multiple of
// 64) at a time, 0 for those not shown and from `end` on: a block of fewer clusters than a
// word takes an OR of its clusters' bits. Filling a word is one pass that the compiler makes
// into vector instructions.
class WordStates {
 public:
  // Clusters below `end` are drawn; the table holds them. With `useRuns`, the table's run
  // states stand for its entries.
  WordStates(const FatTable& fat, size_t end, bool useRuns)
      : fat_(fat), end_(end), useRuns_(useRuns) {}

  // The states of the kSize clusters from `first`, a multiple of kSize, below `end`.
  template <uint32_t kSize>
  uint8_t OfBlock(size_t first) {
    const size_t w = first / kWordBits;
    if (w != word_) Fill(w);
    uint8_t states = 0;
    for (size_t c = first % kWordBits; c < first % kWordBits + kSize; ++c) states |= bits_[c];
    return states;
  }

  // The states of clusters [first, last), which lie in one word, below `end`.
  uint8_t Of(size_t first, size_t last) {
    const size_t w = first / kWordBits;
    if (w != word_) Fill(w);
    uint8_t states = 0;
    for (size_t c = first % kWordBits, stop = c + (last - first); c < stop; ++c) states |= bits_[c];
    return states;
  }

 private:
  void Fill(size_t w) {
    word_ = w;
    const size_t first = w * kWordBits;
    const size_t count = std::min(kWordBits, end_ - first);
    const uint32_t* entries = fat_.entries.data() + first;
    const uint64_t shown = fat_.shown.Words()[w];
    if (shown == 0) {
      // Nothing of the word shown, as after most highlights: no entry to look at.
      std::fill(std::begin(bits_), std::end(bits_), uint8_t{0});
      return;
    }
    const uint8_t run = useRuns_ && count == kWordBits ? fat_.runStates[w] : 0;
    if (run != 0 && (run & (run - 1)) == 0) {
      // A run of one state (a stretch of free clusters, the middle of a file): each of its
      // clusters is in it, and no entry needs reading.
      std::fill(std::begin(bits_), std::end(bits_), run);
    } else if (count == kWordBits) {
      for (size_t i = 0; i < kWordBits; ++i) bits_[i] = StateBitOfValue(entries[i]);
    } else {
      for (size_t i = 0; i < kWordBits; ++i) bits_[i] = i < count ? StateBitOfValue(entries[i]) : 0;
    }
    if (shown != ~uint64_t{0}) {
      for (size_t i = 0; i < kWordBits; ++i)
        bits_[i] &= static_cast<uint8_t>(0u - static_cast<uint32_t>(shown >> i & 1));
    }
    // Clusters 0 and 1 are reserved whatever their entries hold.
    for (size_t c = first; c < 2 && c < first + count; ++c)
      bits_[c] = (shown >> c & 1) != 0 ? BitOf(ClusterState::Reserved) : 0;
  }

  const FatTable& fat_;
  size_t end_;
  bool useRuns_;
  size_t word_ = SIZE_MAX;
  uint8_t bits_[kWordBits] = {};
};

// The states of the clusters [first, end) of a block of a word or more (blocks start at a
// multiple of their size, so these are whole words but for the table's end). A word of shown
// clusters is one pass over its entries, or, when it is a whole run of the table's run states,
// no pass at all: a volume of 33 million clusters on one screen is drawn without reading its
// FAT again.
uint8_t StatesOfWords(const FatTable& fat, size_t first, size_t end, bool useRuns,
                      WordStates& partial) {
  const std::span<const uint64_t> words = fat.shown.Words();
  const std::span<const uint32_t> entries(fat.entries);
  uint8_t states = 0;
  for (size_t c = first; c < end;) {
    const size_t w = c / kWordBits;
    const size_t wordEnd = std::min<size_t>(end, (w + 1) * kWordBits);
    if (c % kWordBits == 0 && wordEnd - c == kWordBits && c >= 2 && words[w] == ~uint64_t{0}) {
      states |= useRuns ? fat.runStates[w] : StatesOfValues(entries.subspan(c, kWordBits));
    } else if (c % kWordBits != 0 || words[w] != 0) {
      states |= partial.Of(c, wordEnd);
    }
    if ((states & BitOf(ClusterState::Bad)) != 0) break;  // nothing tells more
    c = wordEnd;
  }
  return states;
}

// For whole words past cluster 1 that are all shown, [first, end) from a multiple of a word
// to one: the OR of their runs' states, one byte a word, in one tight pass; false otherwise.
// Kept apart from StatesOfWords, so that it is inlined into the block loop.
[[gnu::always_inline]] inline bool StatesOfShownRuns(const FatTable& fat, size_t first, size_t end,
                                                     uint8_t& states) {
  if (first < kWordBits || first % kWordBits != 0 || end % kWordBits != 0) return false;
  const uint64_t* words = fat.shown.Words().data();
  const uint8_t* runs = fat.runStates.data();
  uint64_t all = ~uint64_t{0};
  uint8_t found = 0;
  for (size_t w = first / kWordBits; w < end / kWordBits; ++w) {
    all &= words[w];
    found |= runs[w];
  }
  states = found;
  return all == ~uint64_t{0};
}

// ForEachBlock for blocks of k > 1 clusters, from `cluster` up to `end`: a function of its
// own, so that the loop of one cluster a block keeps its registers to itself.
template <typename Paint>
[[gnu::noinline]] void ForEachClusterBlock(const FatTable& fat, const MapView& view,
                                           uint32_t cluster, uint32_t end, Paint paint) {
  const uint32_t k = view.clustersPerBlock;
  // Blocks of k clusters: each shows the most telling state among its shown clusters. A
  // block starts at a multiple of k (rows start at a multiple of the columns times k), so a
  // block of fewer clusters than a word lies in one word.
  const bool useRuns = fat.HasRunStates() && fat.shown.size() == fat.entries.size();
  WordStates partial(fat, end, useRuns);
  auto anyBlock = [&](uint32_t first, uint32_t last) {
    const bool inOneWord = (first % kWordBits) + (last - first) <= kWordBits;
    if (inOneWord) return partial.Of(first, last);
    uint8_t states = 0;
    if (useRuns && StatesOfShownRuns(fat, first, last, states)) return states;
    return StatesOfWords(fat, first, last, useRuns, partial);
  };
  // The loop's own copies of what it counts, so that they stay in registers.
  auto blocks = [&, first = cluster, rows = view.rows, columns = view.columns,
                 width = view.blockWidth, height = view.blockHeight](auto statesOf) {
    uint32_t at = first;
    int y = 0;
    for (int32_t row = 0; row < rows && at < end; ++row, y += height) {
      int x = 0;
      for (int32_t column = 0; column < columns && at < end; ++column, at += k, x += width) {
        const uint32_t blockEnd = end - at > k ? at + k : end;
        paint(x, y, MostTellingState(statesOf(at, blockEnd)));
      }
    }
  };
  // The small k that start k and `-` give: a block is a fixed run of a word's state bits,
  // which the compiler unrolls.
  auto small = [&](auto size) {
    constexpr uint32_t kSize = decltype(size)::value;
    blocks([&](uint32_t first, uint32_t last) -> uint8_t {
      if (last - first == kSize && first % kSize == 0) return partial.OfBlock<kSize>(first);
      return anyBlock(first, last);
    });
  };
  switch (k) {
    case 2:
      small(std::integral_constant<uint32_t, 2>());
      break;
    case 4:
      small(std::integral_constant<uint32_t, 4>());
      break;
    case 8:
      small(std::integral_constant<uint32_t, 8>());
      break;
    case 16:
      small(std::integral_constant<uint32_t, 16>());
      break;
    case 32:
      small(std::integral_constant<uint32_t, 32>());
      break;
    default:
      blocks(anyBlock);
      break;
  }
}

// Calls paint(x, y, state) for every block on the screen, row by row. Clusters beyond
// lastCluster, or beyond the entries the table holds, are not drawn. A template, so that each
// block shape gets its own loop without a call through a pointer per block.
template <typename Paint>
void ForEachBlock(const FatTable& fat, const MapView& view, Paint paint) {
  const auto heldEnd = static_cast<uint32_t>(std::min(fat.entries.size(), fat.shown.size()));
  uint32_t end = std::min(static_cast<uint32_t>(fat.lastCluster) + 1, heldEnd);
  uint32_t cluster = view.firstCluster;
  const uint32_t k = view.clustersPerBlock;
  if (k > 1) {
    ForEachClusterBlock(fat, view, cluster, end, paint);
    return;
  }
  // The table's arrays in locals: what paint stores cannot make the loop read them again.
  const uint64_t* shown = fat.shown.Words().data();
  const uint32_t* entries = fat.entries.data();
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
  if (!fat.fat32) return 1;
  // 1 x 1 blocks: (maxX - 3) columns, maxY + 1 rows, as DrawMap lays them.
  const int64_t columns = std::max<int64_t>(0, int64_t{g.GetMaxX()} - 3);
  const int64_t rows = std::max<int64_t>(0, int64_t{g.GetMaxY()} + 1);
  return StartClustersPerBlock(fat.lastCluster, static_cast<uint64_t>(columns * rows));
}
