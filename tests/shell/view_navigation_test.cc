/*
 * Checks by direct calls, without running the whole program, the first block size of the map,
 * scrolling by key and by wheel, and the steps of the walkabout box. Tables of cases drive most of
 * the checks, and a small helper builds a view from a first cluster and a grid. The scroll
 * functions change the view in place and return whether it moved, so the tests compare both; for
 * the box they compare the position. Each case gets a view of its own, so no case depends on an
 * earlier one.
 */
#include "shell/view_navigation.h"

#include <gtest/gtest.h>

namespace {

// maxX and maxY are the largest pixel coordinates, not sizes: 639 and 479 stand for a 640 x 480
// screen.
struct BlockSizeCase {
  int32_t maxX;
  int32_t maxY;
  uint16_t lastCluster;
  int16_t expected;
};

TEST(StartBlockSizeTest, CoversTheMapAreaWithinOneToNine) {
  // The unrounded size is the square root of the map area over the number of clusters: sqrt(636 x
  // 480 / 40,001) = 2.76 gives 3, while 2.16 gives 2, so the result is rounded to the nearest
  // whole number before the limits of 1 and 9 apply.
  const BlockSizeCase cases[] = {
      {639, 479, 2848, 9},                     // 10.35, lowered to 9
      {639, 479, 16385, 4},                    // 4.32
      {639, 479, 65526, 2},                    // 2.16
      {639, 479, 40000, 3},                    // 2.76
      {639, 199, 65526, 1},                    // the 640 x 200 mode
      {639, 479, 1, 9},     {639, 479, 0, 9},  // no clusters: no division by zero
      {2, 0, 100, 1},                          // a screen narrower than the indicator strip
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartBlockSize(c.maxX, c.maxY, c.lastCluster), c.expected)
        << c.maxX << "x" << c.maxY << " lastCluster " << c.lastCluster;
  }
}

MapView View(uint16_t first, int32_t columns, int32_t rows) {
  MapView view;
  view.firstCluster = first;
  view.columns = columns;
  view.rows = rows;
  return view;
}

// Where moves is false, expectedFirst repeats first: a refused scroll must leave the view as it
// was.
struct ScrollCase {
  const char* what;
  uint8_t scan;
  uint16_t first;
  uint16_t lastCluster;
  bool moves;
  uint16_t expectedFirst;
};

// PgDn moves only if the cluster after the screen exists: from 450 it is 450 + 50 = 500, the last
// one, but from 460 it would be 510. End goes to the last cluster less four rows, 500 - 40 = 460.
TEST(ScrollViewTest, FollowsTheKeyTable) {
  // A grid of 10 columns by 5 rows: 50 clusters a screen.
  const ScrollCase cases[] = {
      {"Home at the top", kScanHome, 0, 500, false, 0},
      {"Home", kScanHome, 120, 500, true, 0},
      {"PgUp at the top", kScanPgUp, 0, 500, false, 0},
      {"PgUp less than a screen down", kScanPgUp, 30, 500, true, 0},
      {"PgUp", kScanPgUp, 120, 500, true, 70},
      {"PgDn", kScanPgDn, 0, 500, true, 50},
      {"PgDn with the last cluster on screen", kScanPgDn, 460, 500, false, 460},
      {"PgDn with the last cluster just below", kScanPgDn, 450, 500, true, 500},
      {"End with the last cluster on screen", kScanEnd, 460, 500, false, 460},
      {"End with the last cluster just below", kScanEnd, 450, 500, true, 460},
      {"End from the top", kScanEnd, 0, 65525, true, 65485},
      {"PgDn near the top of the cluster range", kScanPgDn, 65480, 65535, true, 65530},
      {"an arrow does not scroll", kScanDown, 0, 500, false, 0},
  };
  for (const auto& c : cases) {
    MapView view = View(c.first, 10, 5);
    EXPECT_EQ(ScrollView(view, c.scan, c.lastCluster), c.moves) << c.what;
    EXPECT_EQ(view.firstCluster, c.expectedFirst) << c.what;
  }
}

TEST(ScrollViewTest, EndPutsTheLastClusterInTheBottomRow) {
  MapView view = View(0, 10, 5);
  ASSERT_TRUE(ScrollView(view, kScanEnd, 1234));
  // The renderer lowers firstCluster to a multiple of the columns.
  const uint16_t drawnFirst = static_cast<uint16_t>(view.firstCluster - view.firstCluster % 10);
  // End gives 1234 - 40 = 1194, drawn from 1190, so cluster 1234 falls in row 44 / 10 = 4, the
  // bottom one counted from 0.
  EXPECT_EQ((1234 - drawnFirst) / 10, 4);
}

// Box positions are in pixels, not in blocks.
struct MoveCase {
  const char* what;
  uint8_t scan;
  uint16_t boxX;
  uint16_t boxY;
  uint16_t expectedX;
  uint16_t expectedY;
};

TEST(ScrollRowsTest, TheWheelMovesByRowsWithinTheVolume) {
  // A grid of 10 columns by 5 rows: 50 clusters a screen; End's place for 500 is 460.
  struct Case {
    const char* what;
    uint32_t first;
    int64_t rows;
    uint32_t lastCluster;
    bool moves;
    uint32_t expectedFirst;
  };
  // A row is 10 clusters, and the target is held between 0 and End's place: 440 + 30 = 470 becomes
  // 460. The turns of 2^40 rows check that the limits hold for counts far beyond 32 bits.
  const Case cases[] = {
      {"down three rows", 0, 3, 500, true, 30},
      {"up three rows", 120, -3, 500, true, 90},
      {"up at the top", 0, -3, 500, false, 0},
      {"up past the top stops there", 20, -3, 500, true, 0},
      {"down stops where End puts the last row", 440, 3, 500, true, 460},
      {"down with the last row at the bottom", 460, 3, 500, false, 460},
      {"down on a volume that fits", 0, 1, 30, false, 0},
      {"a huge turn down", 0, int64_t{1} << 40, 500, true, 460},
      {"a huge turn up", 300, -(int64_t{1} << 40), 500, true, 0},
      {"no rows", 120, 0, 500, false, 120},
  };
  for (const Case& c : cases) {
    MapView view = View(static_cast<uint16_t>(c.first), 10, 5);
    EXPECT_EQ(ScrollRows(view, c.rows, c.lastCluster), c.moves) << c.what;
    EXPECT_EQ(view.firstCluster, c.expectedFirst) << c.what;
  }
  // In blocks of k clusters: rows of blocks, the view still a multiple of k.
  MapView blocks = View(0, 10, 5);
  // Two rows of 10 blocks with 8 clusters each move the view by 2 x 10 x 8 = 160 clusters.
  blocks.clustersPerBlock = 8;
  EXPECT_TRUE(ScrollRows(blocks, 2, 4000));
  EXPECT_EQ(blocks.firstCluster, 160u);
  // A grid not laid yet cannot scroll.
  MapView unlaid = View(0, 0, 0);
  EXPECT_FALSE(ScrollRows(unlaid, 3, 500));
}

// The last position is the last column and row times the block size, 9 x 4 = 36 and 4 x 6 = 24. A
// vertical step is 6 pixels and a horizontal one 4, so mixed-up axes would show.
TEST(MoveBoxTest, MovesOneBlockAndStopsAtTheEdges) {
  // Blocks of 4 x 6 pixels, a grid of 10 x 5: the last position is (36, 24).
  const MoveCase cases[] = {
      {"up at the top", kScanUp, 8, 0, 8, 0},      {"up", kScanUp, 8, 12, 8, 6},
      {"down", kScanDown, 8, 12, 8, 18},           {"down at the bottom", kScanDown, 8, 24, 8, 24},
      {"left at the edge", kScanLeft, 0, 6, 0, 6}, {"left", kScanLeft, 8, 6, 4, 6},
      {"right", kScanRight, 8, 6, 12, 6},          {"right at the edge", kScanRight, 36, 6, 36, 6},
      {"another key", kScanHome, 8, 6, 8, 6},
  };
  for (const auto& c : cases) {
    MapView view = View(0, 10, 5);
    view.blockWidth = 4;
    view.blockHeight = 6;
    view.boxX = c.boxX;
    view.boxY = c.boxY;
    MoveBox(view, c.scan);
    EXPECT_EQ(view.boxX, c.expectedX) << c.what;
    EXPECT_EQ(view.boxY, c.expectedY) << c.what;
  }
}

}  // namespace
