#include "map/map_view.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fs/allocation_table.h"
#include "map/block_scale.h"
#include "pc/graphics.h"
#include "tests/map/map_test_support.h"

namespace {

using maptest::FillScreen;
using maptest::MakeGraphics;
using maptest::MixedFat;
using maptest::MixedState;

int PatternPixel(const FillPattern& pattern, int x, int y, int maxColor) {
  return ((pattern[static_cast<size_t>(y % 8)] >> (7 - x % 8)) & 1) ? maxColor : 0;
}

// The colour that pixel (x, y) of the block of a cluster in `state` must have.
int ExpectedPixel(ClusterState state, bool monochrome, const MapView& view, int x, int y,
                  int maxColor) {
  if (!monochrome) return StateColor(state);
  if (view.blockWidth == 1 || view.blockHeight == 1) {
    return (state == ClusterState::Free || state == ClusterState::NotShown) ? 0 : maxColor;
  }
  return PatternPixel(StatePattern(state), x, y, maxColor);
}

// Checks every pixel of the map area: blocks of clusters up to lastCluster show their state,
// grid places after it show `emptyColor` (not checked when negative). Returns the number of
// wrong pixels; the first is reported.
int CheckMap(const Graphics& g, const MapView& view, uint16_t lastCluster, bool monochrome,
             int emptyColor, ClusterState (*stateOf)(uint32_t) = MixedState) {
  int wrong = 0;
  for (int32_t row = 0; row < view.rows; ++row) {
    for (int32_t column = 0; column < view.columns; ++column) {
      uint32_t cluster = view.firstCluster + static_cast<uint32_t>(row * view.columns + column);
      for (int dy = 0; dy < view.blockHeight; ++dy) {
        for (int dx = 0; dx < view.blockWidth; ++dx) {
          int x = column * view.blockWidth + dx;
          int y = row * view.blockHeight + dy;
          if (cluster > lastCluster && emptyColor < 0) continue;
          int expected = cluster <= lastCluster ? ExpectedPixel(stateOf(cluster), monochrome, view,
                                                                x, y, g.GetMaxColor())
                                                : emptyColor;
          if (g.GetPixel(x, y) != expected) {
            if (wrong == 0) {
              ADD_FAILURE() << "cluster " << cluster << " pixel (" << x << ", " << y << ") is "
                            << g.GetPixel(x, y) << ", expected " << expected;
            }
            ++wrong;
          }
        }
      }
    }
  }
  return wrong;
}

TEST(MapView, StateTables) {
  // Colours and patterns of each state as the help screen names them.
  EXPECT_EQ(StateColor(ClusterState::Free), 10);
  EXPECT_EQ(StateColor(ClusterState::Reserved), 14);
  EXPECT_EQ(StateColor(ClusterState::Bad), 4);
  EXPECT_EQ(StateColor(ClusterState::LastInFile), 3);
  EXPECT_EQ(StateColor(ClusterState::Used), 1);
  EXPECT_EQ(StateColor(ClusterState::NotShown), 8);
  EXPECT_EQ(StatePattern(ClusterState::Free), (FillPattern{0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF}));
  EXPECT_EQ(StatePattern(ClusterState::Reserved),
            (FillPattern{0x88, 0x55, 0x22, 0x55, 0x88, 0x55, 0x22, 0x55}));
  EXPECT_EQ(StatePattern(ClusterState::Bad),
            (FillPattern{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}));
  EXPECT_EQ(StatePattern(ClusterState::LastInFile),
            (FillPattern{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}));
  EXPECT_EQ(StatePattern(ClusterState::Used),
            (FillPattern{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(StatePattern(ClusterState::NotShown), FillPattern{});
}

TEST(MapView, ColumnsAndRows) {
  struct Case {
    int width, height;
    int16_t blockWidth, blockHeight;
    int32_t columns, rows;
  };
  const Case cases[] = {
      {640, 480, 1, 1, 636, 480}, {640, 480, 9, 9, 70, 53},   {640, 480, 1, 5, 636, 96},
      {640, 350, 3, 7, 212, 50},  {720, 348, 2, 2, 358, 174}, {16, 16, 9, 9, 1, 1},
      {320, 200, 4, 3, 79, 66},
  };
  FatTable fat = MixedFat(100);
  for (const Case& c : cases) {
    auto g = MakeGraphics(c.width, c.height);
    MapView view;
    view.blockWidth = c.blockWidth;
    view.blockHeight = c.blockHeight;
    view.boxX = 7;
    view.boxY = 9;
    DrawMap(*g, fat, false, view, true);
    EXPECT_EQ(view.columns, c.columns) << c.width << "x" << c.height << " " << c.blockWidth;
    EXPECT_EQ(view.rows, c.rows) << c.width << "x" << c.height << " " << c.blockHeight;
    // The box position is the main loop's business.
    EXPECT_EQ(view.boxX, 7);
    EXPECT_EQ(view.boxY, 9);
  }
}

TEST(MapView, EveryBlockShowsItsStateInColour) {
  struct Case {
    int16_t blockWidth, blockHeight;
    uint16_t lastCluster;
    uint16_t firstCluster;
  };
  // Some maps fill the screen and go on, some end in the middle of a row.
  const Case cases[] = {
      {1, 1, 2000, 0}, {1, 1, 65524, 0},   {1, 5, 3000, 0},
      {5, 1, 3000, 0}, {2, 2, 20000, 0},   {3, 2, 1000, 17},
      {9, 9, 5000, 0}, {9, 9, 5000, 3710}, {4, 7, 65535, 65000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blockWidth << "x" << c.blockHeight << " last "
                                    << c.lastCluster << " first " << c.firstCluster);
    auto g = MakeGraphics(640, 480);
    FatTable fat = MixedFat(c.lastCluster);
    MapView view;
    view.blockWidth = c.blockWidth;
    view.blockHeight = c.blockHeight;
    view.firstCluster = c.firstCluster;
    DrawMap(*g, fat, false, view, true);
    EXPECT_EQ(view.firstCluster % view.columns, 0);
    EXPECT_LE(c.firstCluster - view.firstCluster, view.columns - 1);
    EXPECT_EQ(CheckMap(*g, view, c.lastCluster, false, 0), 0);
  }
}

TEST(MapView, MonochromeBlocks) {
  struct Case {
    int colors;
    int16_t blockWidth, blockHeight;
  };
  // Pixels and lines are black or white; larger blocks show their state's pattern, aligned to
  // the screen, also in the two-colour mode.
  const Case cases[] = {
      {16, 1, 1}, {16, 1, 5}, {16, 5, 1}, {16, 9, 9}, {16, 3, 4},
      {2, 1, 1},  {2, 1, 3},  {2, 9, 9},  {2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.colors << " colours, " << c.blockWidth << "x" << c.blockHeight);
    auto g = MakeGraphics(640, 480, c.colors);
    ASSERT_EQ(g->GetMaxColor(), c.colors - 1);
    FatTable fat = MixedFat(4000);
    MapView view;
    view.blockWidth = c.blockWidth;
    view.blockHeight = c.blockHeight;
    DrawMap(*g, fat, true, view, true);
    EXPECT_EQ(CheckMap(*g, view, 4000, true, 0), 0);
  }
}

TEST(MapView, NineByNineMonochromeLooks) {
  // Free shows lines on every other row, NotShown is black, Used is white all over.
  auto g = MakeGraphics(640, 480);
  FatTable fat = MixedFat(200);
  MapView view;
  view.blockWidth = 9;
  view.blockHeight = 9;
  DrawMap(*g, fat, true, view, true);
  ASSERT_EQ(view.columns, 70);
  auto blockOrigin = [&](uint32_t n) {
    return std::pair<int, int>(static_cast<int>(n % 70) * 9, static_cast<int>(n / 70) * 9);
  };
  const uint32_t freeCluster = 6, usedCluster = 4, hiddenCluster = 5;
  ASSERT_EQ(MixedState(freeCluster), ClusterState::Free);
  ASSERT_EQ(MixedState(usedCluster), ClusterState::Used);
  ASSERT_EQ(MixedState(hiddenCluster), ClusterState::NotShown);
  for (int dy = 0; dy < 9; ++dy) {
    for (int dx = 0; dx < 9; ++dx) {
      auto [fx, fy] = blockOrigin(freeCluster);
      EXPECT_EQ(g->GetPixel(fx + dx, fy + dy), (fy + dy) % 2 == 1 ? 15 : 0);
      auto [ux, uy] = blockOrigin(usedCluster);
      EXPECT_EQ(g->GetPixel(ux + dx, uy + dy), 15);
      auto [hx, hy] = blockOrigin(hiddenCluster);
      EXPECT_EQ(g->GetPixel(hx + dx, hy + dy), 0);
    }
  }
}

TEST(MapView, FirstClusterIsLoweredToARowStart) {
  // 64 pixels wide with blocks 6 wide: (63 - 3) div 6 = 10 columns.
  auto g = MakeGraphics(64, 48);
  FatTable fat = MixedFat(300);
  MapView view;
  view.blockWidth = 6;
  view.blockHeight = 6;
  view.firstCluster = 25;
  DrawMap(*g, fat, false, view, true);
  ASSERT_EQ(view.columns, 10);
  EXPECT_EQ(view.firstCluster, 20);
  EXPECT_EQ(g->GetPixel(0, 0), StateColor(MixedState(20)));
  EXPECT_EQ(g->GetPixel(5 * 6, 0), StateColor(MixedState(25)));
  EXPECT_EQ(g->GetPixel(0, 6), StateColor(MixedState(30)));
  EXPECT_EQ(CheckMap(*g, view, 300, false, 0), 0);
  // Drawing again keeps it.
  DrawMap(*g, fat, false, view, true);
  EXPECT_EQ(view.firstCluster, 20);
}

TEST(MapView, DrawingStopsAfterLastCluster) {
  struct Case {
    int16_t blockWidth, blockHeight;
  };
  for (Case c : {Case{1, 1}, Case{1, 4}, Case{4, 1}, Case{5, 5}}) {
    SCOPED_TRACE(testing::Message() << c.blockWidth << "x" << c.blockHeight);
    auto g = MakeGraphics(320, 200);
    FillScreen(*g, 5);
    FatTable fat = MixedFat(1234);
    MapView view;
    view.blockWidth = c.blockWidth;
    view.blockHeight = c.blockHeight;
    DrawMap(*g, fat, false, view, false);
    // The last row is only partly filled; what follows is left as it was.
    ASSERT_NE((1234 + 1) % view.columns, 0);
    ASSERT_LT(1234, view.columns * view.rows);
    EXPECT_EQ(CheckMap(*g, view, 1234, false, 5), 0);
  }
}

TEST(MapView, RedrawWithoutClearingRepaintsEveryBlock) {
  struct Case {
    bool monochrome;
    int16_t blockWidth, blockHeight;
  };
  const Case cases[] = {
      {false, 1, 1}, {false, 1, 6}, {false, 6, 1}, {false, 4, 4},
      {true, 1, 1},  {true, 1, 6},  {true, 6, 1},  {true, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.monochrome ? "mono " : "colour ") << c.blockWidth << "x" << c.blockHeight);
    auto g = MakeGraphics(320, 200);
    FatTable fat = MixedFat(3000);
    MapView view;
    view.blockWidth = c.blockWidth;
    view.blockHeight = c.blockHeight;
    DrawMap(*g, fat, c.monochrome, view, true);
    // Hide every cluster, scribble over the screen and leave XOR mode set as the box does.
    for (uint32_t n = 0; n <= 3000; ++n) fat.SetShown(static_cast<uint16_t>(n), false);
    for (int y = 0; y <= g->GetMaxY(); ++y) {
      for (int x = 0; x <= g->GetMaxX(); ++x) g->PutPixel(x, y, (x * 7 + y * 3) % 16);
    }
    g->SetWriteMode(kXorPut);
    g->SetLineStyle(kDottedLine, 0, kNormWidth);
    DrawMap(*g, fat, c.monochrome, view, false);
    EXPECT_EQ(
        CheckMap(*g, view, 3000, c.monochrome, -1, [](uint32_t) { return ClusterState::NotShown; }),
        0);
  }
}

TEST(MapView, IndicatorShowsTheVisiblePart) {
  // 64 x 128 with 4 x 4 blocks: 15 columns, 32 rows, 480 clusters a screen; 1024 clusters
  // and 128 rows make every eighth cluster one pixel row of the strip.
  struct Case {
    uint16_t firstCluster;
    int solidTop, solidBottom;  // inclusive pixel rows of the solid part
  };
  const Case cases[] = {
      {0, 0, 60},        // 480 / 8
      {180, 23, 83},     // 22.5 and 82.5 round away from zero
      {540, 68, 127},    // 127.5 rounds to 128: solid down to the last row
      {1020, 128, 128},  // only the last cluster: nothing solid left inside the strip
  };
  FatTable fat = MixedFat(1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstCluster);
    auto g = MakeGraphics(64, 128);
    MapView view;
    view.blockWidth = 4;
    view.blockHeight = 4;
    view.firstCluster = c.firstCluster;
    DrawMap(*g, fat, false, view, true);
    ASSERT_EQ(view.columns * view.rows, 480);
    ASSERT_EQ(view.firstCluster, c.firstCluster);
    // The rest of the strip is the library's close-dot fill, as drawn on a screen of its own.
    auto dotted = MakeGraphics(64, 128);
    dotted->SetFillStyle(kCloseDotFill, 15);
    dotted->Bar(60, 0, 63, 127);
    for (int y = 0; y <= 127; ++y) {
      int lit = 0;
      for (int x = 60; x <= 63; ++x) lit += dotted->GetPixel(x, y) == 15;
      ASSERT_LT(lit, 4) << "a dotted row that looks solid cannot show the boundary; row " << y;
    }
    for (int y = 0; y <= g->GetMaxY(); ++y) {
      bool inSolidPart = y >= c.solidTop && y <= c.solidBottom;
      for (int x = 60; x <= 63; ++x) {
        EXPECT_EQ(g->GetPixel(x, y), inSolidPart ? 15 : dotted->GetPixel(x, y)) << x << ", " << y;
      }
    }
    // The map never reaches into the strip.
    EXPECT_LE(view.columns * view.blockWidth - 1, g->GetMaxX() - 4);
  }
}

TEST(MapView, IndicatorIsAllSolidWhenTheWholeFatIsOnTheScreen) {
  for (int colors : {16, 2}) {
    auto g = MakeGraphics(640, 480, colors);
    FatTable fat = MixedFat(5000);
    MapView view;
    DrawMap(*g, fat, colors == 2, view, true);
    for (int y = 0; y <= 479; ++y) {
      for (int x = 636; x <= 639; ++x) {
        ASSERT_EQ(g->GetPixel(x, y), colors - 1) << x << ", " << y;
      }
    }
  }
}

TEST(MapView, FillStyleIsLeftSolidInMaxColour) {
  auto g = MakeGraphics(320, 200);
  FatTable fat = MixedFat(500);
  MapView view;
  view.blockWidth = 3;
  view.blockHeight = 3;
  DrawMap(*g, fat, true, view, true);
  g->ClearDevice();
  g->Bar(10, 10, 20, 20);  // whatever DrawMap left behind
  for (int y = 10; y <= 20; ++y) {
    for (int x = 10; x <= 20; ++x) ASSERT_EQ(g->GetPixel(x, y), 15);
  }
}

TEST(MapView, OddTablesDrawNothingWrong) {
  auto g = MakeGraphics(160, 100);
  // No entries at all (nothing loaded): only the strip.
  {
    FatTable empty;
    MapView view;
    DrawMap(*g, empty, false, view, true);
    for (int x = 0; x < 156; ++x) EXPECT_EQ(g->GetPixel(x, 0), 0);
    EXPECT_EQ(g->GetPixel(157, 50), 15);
  }
  // Cluster 0 alone.
  {
    FatTable single = MixedFat(0);
    MapView view;
    DrawMap(*g, single, false, view, true);
    EXPECT_EQ(g->GetPixel(0, 0), StateColor(ClusterState::Reserved));
    EXPECT_EQ(g->GetPixel(1, 0), 0);
    EXPECT_EQ(g->GetPixel(158, 99), 15);
  }
  // A lastCluster past the entries held draws the clusters that are there and stops.
  {
    FatTable fat = MixedFat(100);
    fat.lastCluster = 60000;
    MapView view;
    DrawMap(*g, fat, false, view, true);
    EXPECT_EQ(g->GetPixel(100 % view.columns, 100 / view.columns),
              StateColor(DisplayState(fat, 100)));
    EXPECT_EQ(g->GetPixel(101 % view.columns, 101 / view.columns), 0);
  }
  // Block sizes outside 1 to 9 never divide by zero.
  for (int16_t size : {int16_t{0}, int16_t{-3}}) {
    FatTable fat = MixedFat(100);
    MapView view;
    view.blockWidth = size;
    view.blockHeight = size;
    view.firstCluster = 33;
    DrawMap(*g, fat, false, view, true);
    EXPECT_EQ(view.columns, 0);
    EXPECT_EQ(view.rows, 0);
    EXPECT_EQ(g->GetPixel(0, 0), 0);
  }
  // Blocks as large as the screen.
  {
    FatTable fat = MixedFat(100);
    MapView view;
    view.blockWidth = 200;
    view.blockHeight = 200;
    view.firstCluster = 50;
    DrawMap(*g, fat, false, view, true);
    EXPECT_EQ(view.columns, 0);
    EXPECT_EQ(view.rows, 0);
    EXPECT_EQ(view.firstCluster, 50);
  }
}

TEST(MapView, DisplayStateFollowsTheShownBit) {
  FatTable fat = MixedFat(300);
  for (uint16_t n = 0; n <= 300; ++n) ASSERT_EQ(DisplayState(fat, n), MixedState(n)) << n;
}

}  // namespace

// A cluster in the middle of a run of 64 that has no bad or reserved cluster: a bad entry put
// there changes what its blocks show.
uint32_t QuietCluster(const std::vector<uint32_t>& values) {
  for (size_t run = 1; run < values.size() / 64; ++run) {
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(run * 64);
    if (std::none_of(first, first + 64,
                     [](uint32_t v) { return v >= kReservedFirst && v <= kBadCluster; }))
      return static_cast<uint32_t>(run * 64 + 17);
  }
  return 0;
}

// Blocks of 1 to 256 clusters on a table loaded with its run states: each block shows what
// LookOfBlock finds cluster by cluster, whether its clusters are all shown (the run states
// stand for whole runs), none or some, wherever the block starts against the runs, and after
// SetEntry has changed an entry of a run.
TEST(MapView, BlocksOfManyClustersShowWhatTheirClustersTell) {
  std::mt19937 random(5);
  std::vector<uint32_t> values(70001);
  const uint32_t specials[] = {0,           kReservedFirst,   kReservedLast,
                               kBadCluster, kLastInFileFirst, 0x0FFFFFFF};
  for (uint32_t& v : values) {
    // Next-cluster numbers, free clusters and the odd special value, mixed.
    const auto pick = static_cast<uint32_t>(random() % 1000);
    v = pick < 600 ? 5 + pick : pick < 990 ? 0 : specials[pick % std::size(specials)];
  }
  // And from cluster 40,000 stretches of one state, as a real FAT has: runs of 64 that tell
  // one state, and runs where two stretches meet.
  for (uint32_t c = 40000; c < values.size(); ++c) {
    const uint32_t stretch = (c - 40000) / 150;
    values[c] = stretch % 3 == 0 ? 0 : stretch % 3 == 1 ? c + 1 : kLastInFileFirst;
  }
  struct Shown {
    const char* what;
    int everyNth;  // 0: all shown; 1: none; n: every nth cluster hidden, in runs
  };
  const Shown patterns[] = {{"all", 0}, {"none", 1}, {"some", 3}, {"runs", 200}};
  for (const Shown& pattern : patterns) {
    for (const uint32_t k : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 256u}) {
      for (const uint32_t start : {0u, 64u * 636u * 2u, 1272u * 7u}) {
        SCOPED_TRACE(testing::Message() << pattern.what << " k " << k << " from " << start);
        FatTable fat{AllocationTable(values)};
        fat.fat32 = true;
        ASSERT_EQ(fat.lastCluster, values.size() - 1);
        ASSERT_FALSE(fat.table.RunStates().empty());
        for (uint32_t c = 0; c <= fat.lastCluster; ++c) {
          if (pattern.everyNth == 1) fat.SetShown(c, false);
          if (pattern.everyNth == 3 && c % 3 == 0) fat.SetShown(c, false);
          if (pattern.everyNth == 200 && c / 200 % 2 == 0) fat.SetShown(c, false);
        }
        if (pattern.everyNth == 0) fat.SetEntry(QuietCluster(values), kBadCluster);

        auto g = MakeGraphics(640, 480);
        MapView view;
        view.firstCluster = start;
        view.clustersPerBlock = k;
        DrawMap(*g, fat, false, view, true);
        const auto stateOf = [&](uint32_t c) { return StateOf(fat, c); };
        const auto isShown = [&](uint32_t c) { return fat.IsShown(c); };
        int wrong = 0;
        for (int32_t b = 0; b < view.columns * view.rows; ++b) {
          const uint64_t first = view.firstCluster + uint64_t{k} * static_cast<uint32_t>(b);
          if (first > fat.lastCluster) break;
          const ClusterState expected =
              LookOfBlock(static_cast<uint32_t>(first), k, fat.lastCluster, stateOf, isShown).state;
          const int pixel = g->GetPixel(b % view.columns, b / view.columns);
          if (pixel != StateColor(expected) && wrong++ == 0)
            ADD_FAILURE() << "block of cluster " << first << ": " << pixel << " not "
                          << int{StateColor(expected)};
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}
