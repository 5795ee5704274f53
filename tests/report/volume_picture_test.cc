#include "report/volume_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "map/block_states.h"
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
  // Clusters 0 and 1 have blocks too, so the grid holds lastCluster + 1 of them. A last cluster of
  // 4096 means 4097 blocks, one too many for 64 x 64: the columns double to 128, and 4097 / 128
  // rounds up to 33 rows.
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
  // The numbers are the states' own and not their rank. The cases fix the rank as bad, reserved,
  // used, last, free and, below all of them, not shown.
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
  // c counts blocks, which are clusters only while a block holds one. At two clusters a block,
  // clusters 8 and 9 are both found at c = 4.
  const PictureLayout& l = p.layout;
  const int x = static_cast<int>(c % l.columns * l.blockPixels) + dx;
  const int y = static_cast<int>(c / l.columns * l.blockPixels) + dy;
  return p.pixels[static_cast<size_t>(y * p.width + x)];
}

TEST(VolumePictureTest, EveryClusterIsDrawnInItsStatesColourAndCounted) {
  std::vector<uint8_t> states(3000);
  // Multiplying by 7 leaves the remainder by 6 unchanged, so the states simply cycle through 0 to
  // 5 and neighbouring blocks always differ.
  for (size_t c = 0; c < states.size(); ++c) states[c] = static_cast<uint8_t>((c * 7) % 6);
  states[0] = states[1] = 1;
  const VolumePicture picture = DrawVolumePicture(states, false, {"DISK", "FAT12", 512});
  std::array<uint64_t, 6> counts{};
  for (uint32_t c = 0; c < states.size(); ++c) {
    ASSERT_EQ(BlockPixel(picture, c), StateColors[states[c]]) << c;
    ASSERT_EQ(BlockPixel(picture, c, 7, 7), StateColors[states[c]]) << c;
    // Clusters 0 and 1 are drawn but not counted, as they hold no data.
    if (c >= 2) counts[states[c]]++;
  }
  EXPECT_EQ(picture.counts, counts);
  EXPECT_EQ(picture.width, 512);
  // 3000 clusters at 64 a row need 47 rows of 8 pixels. Below them come a gap of 8 and eight
  // legend lines of 12: two of text and one for each state.
  EXPECT_EQ(picture.height, 47 * 8 + 8 + 8 * 12);
}

TEST(VolumePictureTest, MonochromeDrawsThePatternsAndSinglePixelsBlackOrWhite) {
  std::vector<uint8_t> states = {1, 1, 0, 2, 3, 4, 5};
  const VolumePicture big = DrawVolumePicture(states, true, {"", "FAT12", 512});
  for (uint32_t c = 0; c < states.size(); ++c) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The highest bit of a pattern's row is its leftmost pixel. 15 is white and 0 black in the
        // palette.
        const bool set = (StatePatterns[states[c]][static_cast<size_t>(y)] >> (7 - x)) & 1;
        ASSERT_EQ(BlockPixel(big, c, x, y), set ? 15 : 0) << c << " " << x << "," << y;
      }
    }
  }
  // So many clusters leave one pixel a block, too little for a pattern: used and last become
  // white, free and not shown black.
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
  // The counts are of clusters and not of blocks: the bad block 4 holds one bad cluster and one
  // free.
  EXPECT_EQ(picture.counts[2], 1u);
}

}  // namespace

namespace {

// True when `text` stands at (x, y) in the picture in the 8 x 8 font, white on black.
bool HasText(const VolumePicture& p, int x, int y, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast keeps characters above 7Fh from becoming negative indexes where char is signed. The
    // black pixels around each letter are compared as well, and the text must lie within the
    // picture, since pixels are indexed directly.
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
  // Clusters 0 to 2848. Without the two reserved, ten used, one last, one bad and one not shown,
  // 2834 are free; the legend's reserved count is 0 because clusters 0 and 1 are not counted.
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
    // Pixel (4, 3) of the line lies inside the colour swatch, left of the text that starts at 14.
    EXPECT_EQ(p.pixels[static_cast<size_t>((top + 24 + 12 * s + 3) * p.width + 4)],
              StateColors[static_cast<size_t>(s)])
        << "the swatch of " << lines[s];
  }
}

}  // namespace

namespace {

// A volume of clusters 0 to lastCluster in runs of each state, some of them not shown: the
// states the picture shows, and the table and shown flags they come from.
struct ShownVolume {
  std::vector<uint8_t> states;
  AllocationTable table;
  ClusterFlags shown;
};

ShownVolume MadeVolume(uint32_t lastCluster, uint32_t seed) {
  // An entry of each state: free, reserved, bad, last in file, the next cluster.
  const uint32_t values[] = {0, kReservedFirst, kBadCluster, kLastInFileFirst, 7};
  ShownVolume v;
  v.states.resize(size_t{lastCluster} + 1);
  std::vector<uint32_t> entries(v.states.size());
  v.shown.assign(v.states.size(), false);
  for (size_t c = 0; c < entries.size();) {
    seed = seed * 1103515245u + 12345u;
    // Long runs for the blocks of many clusters that take a whole run at once, short ones for
    // blocks of mixed states.
    const uint32_t length = 1 + (seed >> 16) % ((seed & 1) != 0 ? 3 : 400);
    const uint32_t state = (seed >> 8) % 6;
    for (uint32_t i = 0; i < length && c < entries.size(); ++i, ++c) {
      const bool isShown = state != 5;
      entries[c] = values[isShown ? state : (c % 5)];
      v.shown[c] = isShown;
      // Clusters 0 and 1 are reserved whatever their entries hold.
      v.states[c] = static_cast<uint8_t>(!isShown ? 5 : c < 2 ? 1 : state);
    }
  }
  v.table = AllocationTable(entries);
  return v;
}

// The picture drawn in strips of `rows` pixel rows from the table and its shown flags, as the
// picture is written, put together.
std::vector<uint8_t> DrawnInStrips(const ShownVolume& v, bool monochrome,
                                   const PictureLegend& legend, int rows) {
  VolumePictureStrips strips(v.table.LastCluster(), ShownStateCounts(v.table, v.shown), monochrome,
                             legend);
  const BlockStateSource source = TableBlockStates(v.table, v.shown, strips.Layout());
  const auto width = static_cast<size_t>(strips.Width());
  std::vector<uint8_t> picture;
  std::vector<uint8_t> strip;
  for (int top = 0; top < strips.Height(); top += rows) {
    // A buffer larger than the rows left holds only what lies in the picture.
    strip.assign(static_cast<size_t>(rows) * width, 99);
    strips.Draw(top, strip, source);
    const size_t kept = static_cast<size_t>(std::min(rows, strips.Height() - top)) * width;
    picture.insert(picture.end(), strip.begin(), strip.begin() + static_cast<ptrdiff_t>(kept));
  }
  return picture;
}

// Strips of any height meet exactly to the picture drawn whole from each cluster's state:
// strips that cut blocks (and their patterns) in two, strips that end inside the map's last
// block row or in the legend, one strip of the whole picture, on every block size and at one
// and two clusters a block.
TEST(VolumePictureTest, StripsMeetExactlyToThePictureDrawnWhole) {
  const PictureLegend legend{"STRIPS", "FAT32", 4096};
  const struct {
    uint32_t lastCluster;
    std::vector<int> rows;
  } cases[] = {
      {1, {1, 64, 1000}},                      // one strip holds it all
      {2848, {1, 3, 7, 64, 1000}},             // 8-pixel blocks, 45 block rows
      {5000, {5, 64}},                         // 128 blocks a row
      {65525, {3, 64}},                        // 4-pixel blocks
      {300000, {7, 64}},                       // 2-pixel blocks
      {1048576, {64, 100}},                    // 1-pixel blocks, 513 rows
      {16777216 + 4097, {kPictureStripRows}},  // two clusters a block
  };
  for (const auto& c : cases) {
    const ShownVolume v = MadeVolume(c.lastCluster, c.lastCluster);
    EXPECT_EQ(ShownStateCounts(v.table, v.shown),
              DrawVolumePicture(v.states, false, legend).counts);
    for (const bool monochrome : {false, true}) {
      const VolumePicture whole = DrawVolumePicture(v.states, monochrome, legend);
      for (const int rows : c.rows) {
        const std::vector<uint8_t> strips = DrawnInStrips(v, monochrome, legend, rows);
        ASSERT_EQ(strips.size(), whole.pixels.size()) << c.lastCluster;
        const auto differs = std::mismatch(strips.begin(), strips.end(), whole.pixels.begin());
        if (differs.first != strips.end()) {
          const auto at = static_cast<size_t>(differs.first - strips.begin());
          ADD_FAILURE() << "last cluster " << c.lastCluster << ", monochrome " << monochrome
                        << ", strips of " << rows << " rows: pixel " << at % whole.width << ","
                        << at / whole.width << " is " << int{*differs.first} << ", not "
                        << int{*differs.second};
        }
      }
    }
  }
}

}  // namespace
