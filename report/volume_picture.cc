/*
 * Turns the states of a volume's clusters into palette pixels: a grid of square blocks with a text
 * legend below it. PlanPicture fixes the grid, and the VolumePictureStrips constructor derives the
 * full size from it and from the legend's text. Draw can then be called for strip after strip; it
 * asks a BlockStateSource for the blocks a strip meets, paints the map rows, and hands what lies
 * below the map to DrawLegend. TableBlockStates supplies such a source from an allocation table,
 * while DrawVolumePicture wraps a plain array of states in one and draws a single strip as high as
 * the picture.
 */
#include "report/volume_picture.h"

#include <algorithm>
#include <cstring>

#include "map/block_states.h"
#include "map/map_view.h"
#include "pc/font.h"

namespace {

// With this cap, 4096 columns of one-pixel blocks suffice for the largest map, and block numbers
// stay within 2^24.
constexpr uint64_t kMaxBlocks = uint64_t{4096} * 4096;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kGrey = 7;
constexpr uint8_t kWhite = 15;  // the maximum colour: patterns and text
constexpr int kLegendGap = 8;
constexpr int kLinePitch = 12;
constexpr int kSwatchText = 14;  // the name's pixel column, after the framed swatch

// The pixels of rows [top, bottom) of a picture `width` wide; whatever is drawn outside them
// is left out, so that a strip gets its share of what crosses its edges.
class Canvas {
 public:
  // `pixels` must hold (bottom - top) * width bytes, because Set checks coordinates against the
  // rows and the width, not against the span's size.
  Canvas(std::span<uint8_t> pixels, int width, int top, int bottom)
      : pixels_(pixels), width_(width), top_(top), bottom_(bottom) {}
  void Set(int x, int y, uint8_t color) {
    if (y < top_ || y >= bottom_ || x < 0 || x >= width_) return;
    pixels_[static_cast<size_t>(y - top_) * static_cast<size_t>(width_) + static_cast<size_t>(x)] =
        color;
  }
  // The state's look over a square at (x, y): its colour, or its pattern laid from `originX`,
  // `originY`; a one-pixel block in monochrome is black or white, as on the map.
  void Block(int x, int y, int side, uint8_t state, bool monochrome, int originX, int originY) {
    for (int dy = 0; dy < side; ++dy) {
      for (int dx = 0; dx < side; ++dx) {
        uint8_t color = StateColors[state];
        if (monochrome) {
          if (side == 1) {
            color = (state == 0 || state == 5) ? kBlack : kWhite;
          } else {
            // The pattern repeats every 8 pixels from the origin, and a byte's highest bit is its
            // leftmost pixel: with originX 1, x = 1 reads bit 7 and x = 8 reads bit 0.
            const uint8_t bits = StatePatterns[state][static_cast<size_t>((y + dy - originY) & 7)];
            color = ((bits >> (7 - ((x + dx - originX) & 7))) & 1) ? kWhite : kBlack;
          }
        }
        Set(x + dx, y + dy, color);
      }
    }
  }
  void Text(int x, int y, const std::string& bytes) {
    for (const char c : bytes) {
      // The cast matters where char is signed: a CP437 byte above 127 would otherwise become a
      // negative index.
      const Glyph8x8& glyph = kFont8x8[static_cast<uint8_t>(c)];
      for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
          // Unlit bits are left as they are, so the background must have been filled beforehand.
          if ((glyph[static_cast<size_t>(row)] >> (7 - col)) & 1) Set(x + col, y + row, kWhite);
        }
      }
      x += 8;
    }
  }

 private:
  std::span<uint8_t> pixels_;
  int width_;
  int top_;
  int bottom_;
};

// Text already `width` long or longer comes back whole, not cut.
std::string PadLeft(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

// Indexed by ClusterState value, as the counts are. DrawLegend pads each name to 13 characters by
// an unsigned subtraction, so a name longer than 13 would make it wrap.
const std::array<const char*, 6> kPictureStateNames = {"Free",         "Reserved",     "Bad",
                                                       "Last in file", "Used by file", "Not shown"};

// For example, lastCluster 65525 means 65526 clusters at one a block; 128 columns hold 16384
// blocks, 256 hold 65536, so there are 256 columns and 256 rows of 4-pixel blocks, a map of 1024
// by 1024.
PictureLayout PlanPicture(uint32_t lastCluster) {
  PictureLayout layout;
  // Widened before adding 1, so that the largest 32-bit cluster number does not wrap to 0
  // clusters.
  const uint64_t clusters = uint64_t{lastCluster} + 1;
  // The division rounds up, as a partly filled last block needs its place too: 20,000,000 clusters
  // exceed the 16,777,216 blocks allowed, so two clusters share a block.
  while ((clusters + layout.clustersPerBlock - 1) / layout.clustersPerBlock > kMaxBlocks) {
    layout.clustersPerBlock *= 2;
  }
  layout.blocks = (clusters + layout.clustersPerBlock - 1) / layout.clustersPerBlock;
  layout.columns = 64;
  while (uint64_t{layout.columns} * layout.columns < layout.blocks) layout.columns *= 2;
  layout.rows = static_cast<uint32_t>((layout.blocks + layout.columns - 1) / layout.columns);
  layout.blockPixels = layout.columns <= 128   ? 8
                       : layout.columns == 256 ? 4
                       : layout.columns == 512 ? 2
                                               : 1;
  layout.mapWidth = static_cast<int>(layout.columns * layout.blockPixels);
  layout.mapHeight = static_cast<int>(layout.rows * layout.blockPixels);
  return layout;
}

uint8_t BlockState(std::span<const uint8_t> clusterStates) {
  // The states as a set, without a branch per cluster; NotShown and beyond add nothing.
  uint32_t states = 0;
  // States 0 to 4 each set their own bit, so states 0, 2 and 5 give binary 101. The mask keeps the
  // shift below 8 whatever the byte holds.
  for (const uint8_t s : clusterStates) states |= (s < 5 ? 1u : 0u) << (s & 7);
  return static_cast<uint8_t>(MostTellingState(static_cast<uint8_t>(states)));
}

// The lambdas hold the table and flags by reference but copy `k` and `end`, so the layout need not
// outlive the source.
BlockStateSource TableBlockStates(const AllocationTable& table, const ClusterFlags& shown,
                                  const PictureLayout& layout) {
  const uint32_t k = layout.clustersPerBlock;
  // The first cluster that may not be looked up: neither the entries nor the flags reach further
  // than the shorter of them.
  const auto end = static_cast<uint32_t>(std::min<uint64_t>(
      {table.Entries().size(), shown.size(), uint64_t{table.LastCluster()} + 1}));
  if (k > 1) {
    return [&table, &shown, k, end](uint64_t first, std::span<ClusterState> states) {
      BlockStates(table, shown, static_cast<uint32_t>(first * k), end, k, states);
    };
  }
  // One cluster a block: its own state, read as the map reads it at one cluster a block.
  return [&table, &shown, end](uint64_t first, std::span<ClusterState> states) {
    const uint32_t* entries = table.Entries().data();
    for (size_t b = 0; b < states.size(); ++b) {
      const auto c = static_cast<size_t>(first + b);  // below 2^24: the layout's blocks
      // The bound is tested first because it guards both array reads. Clusters 0 and 1 are
      // Reserved whatever their entries hold.
      states[b] = c >= end || !shown[c] ? ClusterState::NotShown
                  : c < 2               ? ClusterState::Reserved
                                        : StateOfValue(entries[c]);
    }
  };
}

VolumePictureStrips::VolumePictureStrips(uint32_t lastCluster,
                                         const std::array<uint64_t, 6>& counts, bool monochrome,
                                         const PictureLegend& legend)
    : layout_(PlanPicture(lastCluster)), counts_(counts), monochrome_(monochrome) {
  lines_.push_back((legend.label.empty() ? std::string("(no label)") : legend.label) + "  " +
                   legend.fatType);
  lines_.push_back("1 block = " + std::to_string(layout_.clustersPerBlock) +
                   (layout_.clustersPerBlock == 1 ? " cluster" : " clusters") + " of " +
                   std::to_string(legend.bytesPerCluster) + " bytes, clusters 0 to " +
                   std::to_string(lastCluster));
  for (const uint64_t n : counts_) countWidth_ = std::max(countWidth_, std::to_string(n).size());
  size_t textColumns = 0;
  for (const std::string& line : lines_) textColumns = std::max(textColumns, line.size());
  // The swatch takes two character cells (text starts at pixel 14 of 16), then come the
  // 13-character name and the count.
  textColumns = std::max(textColumns, 2 + 13 + countWidth_);
  // Characters are 8 pixels wide; a long label can make the picture wider than its map.
  width_ = std::max(layout_.mapWidth, static_cast<int>(textColumns) * 8);
  // Two text lines and six states, one line pitch each: this must agree with the rows DrawLegend
  // steps through, or the legend is cut off.
  height_ = layout_.mapHeight + kLegendGap + (2 + 6) * kLinePitch;
}

void VolumePictureStrips::Draw(int top, std::span<uint8_t> pixels, const BlockStateSource& states) {
  const auto width = static_cast<size_t>(width_);
  const int bottom = std::min(height_, top + static_cast<int>(pixels.size() / width));
  const auto side = static_cast<int>(layout_.blockPixels);
  const int mapBottom = std::min(bottom, layout_.mapHeight);
  int y = top;
  if (top < mapBottom) {
    // The blocks of every block row the strip meets, asked for at once.
    const uint64_t columns = layout_.columns;
    // A strip may start or end inside a block row. With 8-pixel blocks, rows 60 to 123 meet block
    // rows 7 to 15, and the request starts at row 7's first block.
    const uint64_t firstBlock = static_cast<uint64_t>(top / side) * columns;
    const uint64_t endBlock =
        std::min(layout_.blocks, static_cast<uint64_t>((mapBottom - 1) / side + 1) * columns);
    blocks_.resize(static_cast<size_t>(endBlock - firstBlock));
    states(firstBlock, blocks_);
    for (; y < mapBottom; ++y) {
      uint8_t* row = pixels.data() + static_cast<size_t>(y - top) * width;
      const uint64_t rowFirst = static_cast<uint64_t>(y / side) * columns;
      const auto count = static_cast<size_t>(std::min(columns, endBlock - rowFirst));
      const size_t drawn = count * static_cast<size_t>(side);
      // Copying needs the row above to lie in this strip, so a strip's first row is drawn afresh
      // even in mid-block. Patterns differ from row to row and cannot be copied.
      if (y > top && y % side != 0 && !monochrome_) {
        // A block's colour is the same on each of its rows.
        std::memcpy(row, row - width, drawn);
      } else {
        DrawMapRow(y, std::span(blocks_).subspan(static_cast<size_t>(rowFirst - firstBlock), count),
                   row);
      }
      // Blackens what lies right of the blocks: the unused end of a short last block row, and the
      // margin where the legend is wider than the map.
      std::memset(row + drawn, kBlack, width - drawn);
    }
  }
  // `y` is now the first row below the map, or still `top` when the strip starts in the legend.
  const auto legendFrom = static_cast<size_t>(y - top) * width;
  if (bottom > y) {
    std::fill(pixels.begin() + static_cast<ptrdiff_t>(legendFrom), pixels.end(), kBlack);
    DrawLegend(top, bottom, pixels);
  }
}

void VolumePictureStrips::DrawMapRow(int y, std::span<const ClusterState> states,
                                     uint8_t* pixels) const {
  const auto side = static_cast<size_t>(layout_.blockPixels);
  if (!monochrome_ && side == 1) {
    for (const ClusterState s : states) *pixels++ = StateColors[static_cast<size_t>(s)];
  } else if (!monochrome_) {
    for (const ClusterState s : states) {
      std::memset(pixels, StateColors[static_cast<size_t>(s)], side);
      pixels += side;
    }
  } else if (side == 1) {
    // A one-pixel block in monochrome is black or white, as on the map.
    for (const ClusterState s : states)
      *pixels++ = s == ClusterState::Free || s == ClusterState::NotShown ? kBlack : kWhite;
  } else {
    // Patterns are laid from the picture's corner; blocks are 2 to 8 pixels, so a block's
    // pixels come from one byte of its pattern.
    size_t x = 0;
    for (const ClusterState s : states) {
      // Since a block's side divides 8, neighbouring small blocks show successive parts of the
      // pattern: at 4 pixels, the first block uses bits 7 to 4 and the second bits 3 to 0.
      const uint8_t bits = StatePatterns[static_cast<size_t>(s)][static_cast<size_t>(y & 7)];
      for (size_t dx = 0; dx < side; ++dx, ++x)
        *pixels++ = ((bits >> (7 - (x & 7))) & 1) != 0 ? kWhite : kBlack;
    }
  }
}

// Steps through the whole legend for each strip and relies on Canvas to drop the pixels outside
// it, so a line cut by a strip's edge is completed by the next strip.
void VolumePictureStrips::DrawLegend(int top, int bottom, std::span<uint8_t> pixels) const {
  Canvas canvas(pixels, width_, top, bottom);
  int y = layout_.mapHeight + kLegendGap;
  for (const std::string& line : lines_) {
    canvas.Text(0, y, line);
    y += kLinePitch;
  }
  for (uint8_t s = 0; s < 6; ++s) {
    // A 10 by 10 frame around the 8 by 8 swatch, covering rows y - 1 to y + 8; the pitch of 12
    // leaves two rows between frames.
    for (int i = 0; i < 10; ++i) {
      canvas.Set(i, y - 1, kGrey);
      canvas.Set(i, y + 8, kGrey);
      canvas.Set(0, y - 1 + i, kGrey);
      canvas.Set(9, y - 1 + i, kGrey);
    }
    canvas.Block(1, y, 8, s, monochrome_, 1, y);
    std::string name = kPictureStateNames[s];
    name.append(13 - name.size(), ' ');
    canvas.Text(kSwatchText, y, name + PadLeft(std::to_string(counts_[s]), countWidth_));
    y += kLinePitch;
  }
}

VolumePicture DrawVolumePicture(std::span<const uint8_t> clusterStates, bool monochrome,
                                const PictureLegend& legend) {
  VolumePicture picture;
  const uint32_t lastCluster =
      clusterStates.empty() ? 0 : static_cast<uint32_t>(clusterStates.size() - 1);
  // Clusters 0 and 1 are drawn in the map but left out of the counts.
  for (size_t c = 2; c < clusterStates.size(); ++c) {
    picture.counts[std::min<size_t>(clusterStates[c], 5)]++;
  }
  VolumePictureStrips strips(lastCluster, picture.counts, monochrome, legend);
  picture.layout = strips.Layout();
  picture.width = strips.Width();
  picture.height = strips.Height();
  picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  const uint32_t k = picture.layout.clustersPerBlock;
  strips.Draw(0, picture.pixels, [&](uint64_t first, std::span<ClusterState> states) {
    for (size_t b = 0; b < states.size(); ++b) {
      const auto from = static_cast<size_t>((first + b) * k);
      // The last block may hold fewer than `k` clusters. An empty input still has one block in its
      // layout; `count` is then 0, so BlockState gets an empty span and no element is read.
      const size_t count = std::min<size_t>(k, clusterStates.size() - from);
      states[b] =
          static_cast<ClusterState>(count == 1 ? std::min<uint8_t>(clusterStates[from], 5)
                                               : BlockState(clusterStates.subspan(from, count)));
    }
  });
  return picture;
}
