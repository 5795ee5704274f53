#include "report/volume_picture.h"

#include <gtest/gtest.h>

#include <vector>

#include "map/map_view.h"
#include "pc/font.h"

namespace {

TEST(VolumePictureTest, TheLayoutKeepsOneClusterABlockWithin4096Squared) {
  const struct {
    uint32_t lastCluster;
    uint32_t clustersPerBlock, columns, rows, blockPixels;
  } cases[] = {
      {1, 1, 64, 1, 8},
      {2848, 1, 64, 45, 8},  // a 1.44 MB floppy
      {4095, 1, 64, 64, 8},  // 4096 blocks: a full square
      {4096, 1, 128, 33, 8},
      {65525, 1, 256, 256, 4},  // a full FAT16 volume
      {262143, 1, 512, 512, 2},
      {1048576, 1, 2048, 513, 1},    // just over a million clusters
      {16777215, 1, 4096, 4096, 1},  // the most at one cluster a block
      {16777216, 2, 4096, 2049, 1},
      {0x0FFFFFF5, 16, 4096, 4096, 1},  // the most FAT32 holds
  };
  for (const auto& c : cases) {
    const PictureLayout layout = PlanPicture(c.lastCluster);
    EXPECT_EQ(layout.clustersPerBlock, c.clustersPerBlock) << c.lastCluster;
    EXPECT_EQ(layout.columns, c.columns) << c.lastCluster;
    EXPECT_EQ(layout.rows, c.rows) << c.lastCluster;
    EXPECT_EQ(layout.blockPixels, c.blockPixels) << c.lastCluster;
    EXPECT_LE(layout.mapWidth, 4096);
    EXPECT_LE(layout.mapHeight, 4096);
    EXPECT_GE(uint64_t{layout.columns} * layout.rows * layout.clustersPerBlock,
              uint64_t{c.lastCluster} + 1);
  }
}

TEST(VolumePictureTest, ABlockShowsItsMostTellingShownState) {
  enum : uint8_t { Free, Reserved, Bad, Last, Used, NotShown };
  const struct {
    std::vector<uint8_t> states;
    uint8_t block;
  } cases[] = {
      {{Free, Used, Bad, Reserved}, Bad}, {{Used, Reserved, Last}, Reserved},
      {{Last, Used, Free}, Used},         {{Free, Last}, Last},
      {{NotShown, Free}, Free},           {{NotShown, NotShown}, NotShown},
      {{Bad, NotShown, NotShown}, Bad},
  };
  for (const auto& c : cases) EXPECT_EQ(BlockState(c.states), c.block);
}

// The palette index at the top-left pixel of cluster c's block.
uint8_t BlockPixel(const VolumePicture& p, uint32_t c, int dx = 0, int dy = 0) {
  const PictureLayout& l = p.layout;
  const int x = static_cast<int>(c % l.columns * l.blockPixels) + dx;
  const int y = static_cast<int>(c / l.columns * l.blockPixels) + dy;
  return p.pixels[static_cast<size_t>(y * p.width + x)];
}

TEST(VolumePictureTest, EveryClusterIsDrawnInItsStatesColourAndCounted) {
  std::vector<uint8_t> states(3000);
  for (size_t c = 0; c < states.size(); ++c) states[c] = static_cast<uint8_t>((c * 7) % 6);
  states[0] = states[1] = 1;
  const VolumePicture picture = DrawVolumePicture(states, false, {"DISK", "FAT12", 512});
  std::array<uint64_t, 6> counts{};
  for (uint32_t c = 0; c < states.size(); ++c) {
    ASSERT_EQ(BlockPixel(picture, c), StateColors[states[c]]) << c;
    ASSERT_EQ(BlockPixel(picture, c, 7, 7), StateColors[states[c]]) << c;
    if (c >= 2) counts[states[c]]++;
  }
  EXPECT_EQ(picture.counts, counts);
  EXPECT_EQ(picture.width, 512);
  EXPECT_EQ(picture.height, 47 * 8 + 8 + 8 * 12);
}

TEST(VolumePictureTest, MonochromeDrawsThePatternsAndSinglePixelsBlackOrWhite) {
  std::vector<uint8_t> states = {1, 1, 0, 2, 3, 4, 5};
  const VolumePicture big = DrawVolumePicture(states, true, {"", "FAT12", 512});
  for (uint32_t c = 0; c < states.size(); ++c) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool set = (StatePatterns[states[c]][static_cast<size_t>(y)] >> (7 - x)) & 1;
        ASSERT_EQ(BlockPixel(big, c, x, y), set ? 15 : 0) << c << " " << x << "," << y;
      }
    }
  }
  std::vector<uint8_t> many(1100000, 0);
  many[5] = 4;
  many[6] = 5;
  many[7] = 3;
  const VolumePicture small = DrawVolumePicture(many, true, {"", "FAT32", 512});
  ASSERT_EQ(small.layout.blockPixels, 1u);
  EXPECT_EQ(BlockPixel(small, 4), 0);  // Free
  EXPECT_EQ(BlockPixel(small, 5), 15);
  EXPECT_EQ(BlockPixel(small, 6), 0);  // NotShown
  EXPECT_EQ(BlockPixel(small, 7), 15);
}

TEST(VolumePictureTest, BlocksOfSeveralClustersNeverHideABadOne) {
  std::vector<uint8_t> states(16777218, 0);  // two clusters a block
  states[9] = 2;
  states[20] = 4;
  states[21] = 5;
  const VolumePicture picture = DrawVolumePicture(states, false, {"", "FAT32", 4096});
  ASSERT_EQ(picture.layout.clustersPerBlock, 2u);
  EXPECT_EQ(BlockPixel(picture, 4), StateColors[2]);   // clusters 8 and 9
  EXPECT_EQ(BlockPixel(picture, 10), StateColors[4]);  // 20 and 21: Used over NotShown
  EXPECT_EQ(BlockPixel(picture, 11), StateColors[0]);
  EXPECT_EQ(picture.counts[2], 1u);
}

}  // namespace

namespace {

// True when `text` stands at (x, y) in the picture in the 8 x 8 font, white on black.
bool HasText(const VolumePicture& p, int x, int y, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph8x8& glyph = kFont8x8[static_cast<uint8_t>(text[i])];
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        const bool set = (glyph[static_cast<size_t>(row)] >> (7 - col)) & 1;
        const int px = x + static_cast<int>(i) * 8 + col;
        if (p.pixels[static_cast<size_t>((y + row) * p.width + px)] != (set ? 15 : 0)) return false;
      }
    }
  }
  return true;
}

TEST(VolumePictureTest, TheLegendTellsEachStatesNameAndCountTheLabelAndTheType) {
  std::vector<uint8_t> states(2849, 0);
  states[0] = states[1] = 1;
  for (size_t c = 10; c < 20; ++c) states[c] = 4;
  states[20] = 3;
  states[30] = 2;
  states[31] = 5;
  const VolumePicture p = DrawVolumePicture(states, false, {"MY DISK", "FAT12", 512});
  const int top = p.layout.mapHeight + 8;
  EXPECT_TRUE(HasText(p, 0, top, "MY DISK  FAT12"));
  EXPECT_TRUE(HasText(p, 0, top + 12, "1 block = 1 cluster of 512 bytes, clusters 0 to 2848"));
  const char* lines[] = {"Free         2834", "Reserved        0", "Bad             1",
                         "Last in file    1", "Used by file   10", "Not shown       1"};
  for (int s = 0; s < 6; ++s) {
    EXPECT_TRUE(HasText(p, 14, top + 24 + 12 * s, lines[s])) << lines[s];
    EXPECT_EQ(p.pixels[static_cast<size_t>((top + 24 + 12 * s + 3) * p.width + 4)],
              StateColors[static_cast<size_t>(s)])
        << "the swatch of " << lines[s];
  }
}

}  // namespace
