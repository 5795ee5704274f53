#include "report/volume_picture.h"

#include <algorithm>
#include <cmath>

#include "fs/cluster_state.h"
#include "map/map_view.h"
#include "pc/font.h"

namespace {

constexpr uint64_t kMaxBlocks = uint64_t{4096} * 4096;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kGrey = 7;
constexpr uint8_t kWhite = 15;  // the maximum colour: patterns and text
constexpr int kLegendGap = 8;
constexpr int kLinePitch = 12;
constexpr int kSwatchText = 14;  // the name's pixel column, after the framed swatch

class Canvas {
 public:
  Canvas(VolumePicture& picture) : p_(picture) {}
  void Set(int x, int y, uint8_t color) {
    p_.pixels[static_cast<size_t>(y) * static_cast<size_t>(p_.width) + static_cast<size_t>(x)] =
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
      const Glyph8x8& glyph = kFont8x8[static_cast<uint8_t>(c)];
      for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
          if ((glyph[static_cast<size_t>(row)] >> (7 - col)) & 1) Set(x + col, y + row, kWhite);
        }
      }
      x += 8;
    }
  }

 private:
  VolumePicture& p_;
};

std::string PadLeft(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

const std::array<const char*, 6> kPictureStateNames = {"Free",         "Reserved",     "Bad",
                                                       "Last in file", "Used by file", "Not shown"};

PictureLayout PlanPicture(uint32_t lastCluster) {
  PictureLayout layout;
  const uint64_t clusters = uint64_t{lastCluster} + 1;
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
  for (const uint8_t s : clusterStates) states |= (s < 5 ? 1u : 0u) << (s & 7);
  return static_cast<uint8_t>(MostTellingState(static_cast<uint8_t>(states)));
}

VolumePicture DrawVolumePicture(std::span<const uint8_t> clusterStates, bool monochrome,
                                const PictureLegend& legend) {
  VolumePicture picture;
  const uint32_t lastCluster =
      clusterStates.empty() ? 0 : static_cast<uint32_t>(clusterStates.size() - 1);
  const PictureLayout layout = PlanPicture(lastCluster);
  picture.layout = layout;
  for (size_t c = 2; c < clusterStates.size(); ++c) {
    picture.counts[std::min<size_t>(clusterStates[c], 5)]++;
  }

  std::vector<std::string> lines;
  lines.push_back((legend.label.empty() ? std::string("(no label)") : legend.label) + "  " +
                  legend.fatType);
  lines.push_back("1 block = " + std::to_string(layout.clustersPerBlock) +
                  (layout.clustersPerBlock == 1 ? " cluster" : " clusters") + " of " +
                  std::to_string(legend.bytesPerCluster) + " bytes, clusters 0 to " +
                  std::to_string(lastCluster));
  size_t countWidth = 1;
  for (const uint64_t n : picture.counts)
    countWidth = std::max(countWidth, std::to_string(n).size());
  size_t textColumns = 0;
  for (const std::string& line : lines) textColumns = std::max(textColumns, line.size());
  textColumns = std::max(textColumns, 2 + 13 + countWidth);

  picture.width = std::max(layout.mapWidth, static_cast<int>(textColumns) * 8);
  picture.height = layout.mapHeight + kLegendGap + (2 + 6) * kLinePitch;
  picture.pixels.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height),
                        kBlack);
  Canvas canvas(picture);

  const int side = static_cast<int>(layout.blockPixels);
  for (uint64_t b = 0; b < layout.blocks; ++b) {
    const size_t first = static_cast<size_t>(b * layout.clustersPerBlock);
    const size_t count = std::min<size_t>(layout.clustersPerBlock, clusterStates.size() - first);
    const uint8_t state = count == 1 ? std::min<uint8_t>(clusterStates[first], 5)
                                     : BlockState(clusterStates.subspan(first, count));
    const int x = static_cast<int>(b % layout.columns) * side;
    const int y = static_cast<int>(b / layout.columns) * side;
    canvas.Block(x, y, side, state, monochrome, 0, 0);
  }

  int y = layout.mapHeight + kLegendGap;
  for (const std::string& line : lines) {
    canvas.Text(0, y, line);
    y += kLinePitch;
  }
  for (uint8_t s = 0; s < 6; ++s) {
    for (int i = 0; i < 10; ++i) {
      canvas.Set(i, y - 1, kGrey);
      canvas.Set(i, y + 8, kGrey);
      canvas.Set(0, y - 1 + i, kGrey);
      canvas.Set(9, y - 1 + i, kGrey);
    }
    canvas.Block(1, y, 8, s, monochrome, 1, y);
    std::string name = kPictureStateNames[s];
    name.append(13 - name.size(), ' ');
    canvas.Text(kSwatchText, y, name + PadLeft(std::to_string(picture.counts[s]), countWidth));
    y += kLinePitch;
  }
  return picture;
}
