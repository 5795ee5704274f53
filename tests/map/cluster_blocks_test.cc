// Blocks of k clusters on the map: what each block shows, how the view scrolls in blocks, and
// what Enter answers for a block.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "map/cluster_query.h"
#include "map/map_view.h"
#include "map/walkabout_box.h"
#include "pc/graphics.h"
#include "shell/view_navigation.h"
#include "tests/fixtures/fat_image.h"
#include "tests/map/machine_rig.h"
#include "tests/map/map_test_support.h"

namespace {

using maprig::MachineRig;
using maptest::MakeGraphics;
using maptest::MixedFat;
using maptest::MixedState;

// The state a block of clusters first.. shows, worked out here: the first of Bad, Reserved,
// Used, LastInFile, Free that one of its clusters is in (NotShown ones left out).
ClusterState ExpectedBlock(uint32_t first, uint32_t k, uint32_t lastCluster) {
  for (ClusterState wanted : {ClusterState::Bad, ClusterState::Reserved, ClusterState::Used,
                              ClusterState::LastInFile, ClusterState::Free}) {
    for (uint32_t c = first; c < first + k && c <= lastCluster; ++c)
      if (MixedState(c) == wanted) return wanted;
  }
  return ClusterState::NotShown;
}

TEST(ClusterBlocks, EveryBlockShowsTheMostTellingStateOfItsClusters) {
  struct Case {
    int16_t block;
    uint32_t k;
    uint16_t lastCluster;
    uint16_t firstCluster;
  };
  const Case cases[] = {
      {1, 2, 65535, 0}, {1, 4, 65535, 0}, {3, 2, 20000, 300}, {9, 64, 65535, 0}, {2, 8, 5000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block << " k " << c.k << " first " << c.firstCluster);
    auto g = MakeGraphics(640, 480);
    FatTable fat = MixedFat(c.lastCluster);
    MapView view;
    view.blockWidth = view.blockHeight = c.block;
    view.firstCluster = c.firstCluster;
    view.clustersPerBlock = c.k;
    DrawMap(*g, fat, false, view, true);
    EXPECT_EQ(view.firstCluster % (view.columns * c.k), 0u);
    int wrong = 0;
    for (int32_t b = 0; b < view.columns * view.rows; ++b) {
      const uint32_t first = view.firstCluster + static_cast<uint32_t>(b) * c.k;
      const int x = (b % view.columns) * c.block + c.block - 1;
      const int y = (b / view.columns) * c.block + c.block - 1;
      const int expected =
          first <= c.lastCluster ? StateColor(ExpectedBlock(first, c.k, c.lastCluster)) : 0;
      if (g->GetPixel(x, y) != expected && wrong++ == 0)
        ADD_FAILURE() << "block of cluster " << first << ": " << g->GetPixel(x, y) << " not "
                      << expected;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(ClusterBlocks, TheViewScrollsAndItsIndicatorCountsInBlocks) {
  auto g = MakeGraphics(640, 480);
  FatTable fat = MixedFat(65535);
  MapView view;
  view.blockWidth = view.blockHeight = 9;  // 70 x 53 blocks
  view.clustersPerBlock = 4;
  DrawMap(*g, fat, false, view, true);
  const uint32_t screenful = 70 * 53 * 4;
  ASSERT_TRUE(ScrollView(view, kScanPgDn, fat.lastCluster));
  EXPECT_EQ(view.firstCluster, screenful);
  ASSERT_TRUE(ScrollView(view, kScanEnd, fat.lastCluster));
  // The last block (16383) on the last row.
  EXPECT_EQ(view.firstCluster, (16383 - 52 * 70) * 4);
  DrawMap(*g, fat, false, view, true);
  // The indicator's solid part ends at the bottom, its top where the screen's blocks start.
  const int top = static_cast<int>(std::lround(view.firstCluster / 4 / 16383.0 * 480));
  EXPECT_EQ(g->GetPixel(638, 479), g->GetMaxColor());
  EXPECT_EQ(g->GetPixel(638, top + 1), g->GetMaxColor());
  ASSERT_TRUE(ScrollView(view, kScanHome, fat.lastCluster));
  EXPECT_EQ(view.firstCluster, 0);
  // With the volume on one screen in blocks, End and PgDn have nothing to do.
  view.clustersPerBlock = 64;
  DrawMap(*g, fat, false, view, true);
  EXPECT_FALSE(ScrollView(view, kScanPgDn, fat.lastCluster));
  EXPECT_FALSE(ScrollView(view, kScanEnd, fat.lastCluster));
}

// \COMMAND.COM 2, 3; \DOS 4 holding SORT.EXE 5; free 20, bad 21, reserved 22, lost 23; a file
// at the last cluster.
FatImage BlockDisk() {
  FatImage image;
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "COMMAND.COM", {2, 3});
  const FatDir dos = image.MakeDir(root, "DOS", {4});
  image.MakeFile(dos, "SORT.EXE", {5});
  image.SetEntry(21, image.BadCluster());
  image.SetEntry(22, 0x0FF1);
  image.Chain({23});
  image.MakeFile(root, "LAST.DAT", {2848});
  return image;
}

TEST(ClusterBlocks, EnterAnswersForTheRangeAndTheClusterThatGaveTheColour) {
  struct Case {
    uint32_t k;
    uint32_t block;  // the block's place on the screen, from the top-left one
    const char* answer;
    uint16_t hidden = 0xFFFF;
  };
  const Case cases[] = {
      {4, 0, "0-3:  Reserved"},
      {4, 1, "4-7:  \\DOS"},
      {8, 0, "0-7:  Reserved"},
      {2, 1, "2-3:  \\command.com"},
      {4, 5, "20-23:  Bad"},
      {4, 5, "20-23:  Reserved", 21},
      {2, 11, "22-23:  Reserved"},
      {2, 10, "20-21:  Bad"},
      {2, 10, "20-21:  Free", 21},
      {16, 1, "16-31:  Bad"},
      {4, 712, "2848-2848:  \\last.dat"},  // the last block ends at the last cluster
      {4, 713, "Beyond FAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    MachineRig rig({}, "Esc");
    rig.Load(BlockDisk());
    if (c.hidden != 0xFFFF) rig.state.fat.SetShown(c.hidden, false);
    MapView view;
    view.blockWidth = view.blockHeight = 5;
    view.clustersPerBlock = c.k;
    DrawMap(rig.graphics, rig.state.fat, false, view, true);
    view.boxX = static_cast<uint16_t>(c.block % static_cast<uint32_t>(view.columns) * 5);
    view.boxY = static_cast<uint16_t>(c.block / static_cast<uint32_t>(view.columns) * 5);
    DrawBox(rig.graphics, view);
    std::string read;
    rig.clock.onPause = [&] {
      if (!read.empty()) return;
      const size_t n = std::string(c.answer).size();
      read = maprig::ReadGlyphs(rig.graphics, rig.graphics.GetMaxX() / 2 - 4 * static_cast<int>(n),
                                rig.graphics.GetMaxY() / 2 - 4, n, rig.graphics.GetMaxColor());
    };
    QueryBoxedCluster(rig.machine, rig.state, view);
    EXPECT_EQ(read, c.answer);
  }
}

}  // namespace
