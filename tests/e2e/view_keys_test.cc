// Scrolling, block-size keys and the walkabout box, through the whole program: each step's
// snap must show the view that the key table leads to.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/e2e/program_runner.h"
#include "tests/e2e/test_volumes.h"
#include "tests/fixtures/external_tools.h"

namespace {

// What a step must leave on the screen.
struct View {
  uint32_t firstCluster;
  int blockWidth;
  int blockHeight;
  int boxX;
  int boxY;
};

class ViewKeysTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"view_keys"};

  // Runs the steps on a pattern volume of `clusters` clusters with the given options, and
  // checks each snap against its view.
  std::vector<RgbImage> Check(uint32_t clusters, const std::vector<std::string>& options,
                              const std::vector<std::pair<std::string, View>>& steps) {
    const PatternVolume volume = MakePatternVolume(clusters);
    const std::string path = WriteVolume(dir_, "a.img", volume.image);
    std::vector<std::string> args = {"--drive", "A=" + path, "A:"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> keys;
    for (const auto& step : steps) keys.push_back(step.first);
    SnapRun r = RunWithSnaps(args, keys, dir_.Path());
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_EQ(r.error, "") << r.run.err;
    for (size_t i = 0; i < steps.size() && i < r.snaps.size(); ++i) {
      const View& v = steps[i].second;
      MapScene scene;
      scene.states = volume.states;
      scene.firstCluster = v.firstCluster;
      scene.blockWidth = v.blockWidth;
      scene.blockHeight = v.blockHeight;
      scene.boxX = v.boxX;
      scene.boxY = v.boxY;
      EXPECT_EQ(CompareMapPicture(r.snaps[i], scene), "")
          << "after step " << i << " \"" << steps[i].first << "\"";
    }
    return std::move(r.snaps);
  }
};

// True when the four pixels of the position indicator in row y are all lit.
bool IndicatorSolid(const RgbImage& snap, int y) {
  for (int x = snap.width - 4; x < snap.width; ++x)
    if (snap.At(x, y) != 0xFFFFFF) return false;
  return true;
}

// 20,000 clusters (last cluster 20,001) in 9 x 9 blocks: 70 columns, 53 rows, 3,710 clusters
// a screen.
TEST_F(ViewKeysTest, ScrollKeysMoveByScreenfulsAndStopAtTheEnds) {
  const std::vector<RgbImage> snaps =
      Check(20000, {"/9"},
            {
                {"", {0, 9, 9, 0, 0}},
                {"Home", {0, 9, 9, 0, 0}},  // already at the top: nothing
                {"PgUp", {0, 9, 9, 0, 0}},
                {"PgDn", {3710, 9, 9, 0, 0}},
                {"PgDn", {7420, 9, 9, 0, 0}},
                {"PgUp", {3710, 9, 9, 0, 0}},
                {"Home", {0, 9, 9, 0, 0}},
                // 20,001 - 52 x 70 = 16,361, lowered to a row start: the last row at the bottom.
                {"End", {16310, 9, 9, 0, 0}},
                {"End", {16310, 9, 9, 0, 0}},   // the last cluster is on the screen
                {"PgDn", {16310, 9, 9, 0, 0}},  // so is it here
                {"PgUp", {12600, 9, 9, 0, 0}},
                {"PgDn PgDn", {16310, 9, 9, 0, 0}},
                {"Home GreyPgDn", {3710, 9, 9, 0, 0}},  // the grey key is the same key
            });
  ASSERT_GE(snaps.size(), 8u);
  // Clusters 3,710 to 7,420 of 20,001 on a 480-pixel strip: rows 89 to 178 solid.
  EXPECT_TRUE(IndicatorSolid(snaps[3], 89));
  EXPECT_TRUE(IndicatorSolid(snaps[3], 178));
  EXPECT_FALSE(IndicatorSolid(snaps[3], 88));
  EXPECT_FALSE(IndicatorSolid(snaps[3], 180));
  // The top screen, and the end of the FAT from row 391 down.
  EXPECT_TRUE(IndicatorSolid(snaps[0], 0));
  EXPECT_FALSE(IndicatorSolid(snaps[0], 184));
  EXPECT_TRUE(IndicatorSolid(snaps[7], 391));
  EXPECT_TRUE(IndicatorSolid(snaps[7], 479));
  EXPECT_FALSE(IndicatorSolid(snaps[7], 384));
}

// Last cluster 7,420: exactly two screens after cluster 0, so the last cluster is the first one
// below the second screen.
TEST_F(ViewKeysTest, PageDownReachesALastClusterJustBelowTheScreen) {
  Check(7419, {"/9"},
        {
            {"PgDn", {3710, 9, 9, 0, 0}},
            {"PgDn", {7420, 9, 9, 0, 0}},  // the last cluster alone, top-left
            {"PgDn", {7420, 9, 9, 0, 0}},
            {"Home End", {3780, 9, 9, 0, 0}},  // 7,420 - 52 x 70
            {"PgUp", {70, 9, 9, 0, 0}},
            {"PgUp", {0, 9, 9, 0, 0}},  // less than a screen from the top
        });
}

TEST_F(ViewKeysTest, ArrowsMoveTheBoxWithinTheGridAndScrollingLeavesIt) {
  Check(20000, {"/9"},
        {
            {"Left Up", {0, 9, 9, 0, 0}},  // at the edge the box stays
            {"Right Right Down", {0, 9, 9, 18, 9}},
            {"PgDn", {3710, 9, 9, 18, 9}},
            {"Home", {0, 9, 9, 18, 9}},
            {Repeat("Right", 70), {0, 9, 9, 621, 9}},  // column 69 of 70, no wrapping
            {Repeat("Down", 60), {0, 9, 9, 621, 468}},
            {"End", {16310, 9, 9, 621, 468}},  // past the last cluster, drawn all the same
            {"Up Left", {16310, 9, 9, 612, 459}},
        });
}

TEST_F(ViewKeysTest, NewBlockSizesResetTheBoxAndStartTheViewOnARow) {
  Check(20000, {"/9"},
        {
            {"PgDn", {3710, 9, 9, 0, 0}},
            // 7 x 7: 90 columns, so the view starts at 3,690.
            {"Right Z 7 7", {3690, 7, 7, 0, 0}},
            // 4 x 4: 159 columns, 3,657.
            {"Right 4", {3657, 4, 4, 0, 0}},
            {"Down 4", {3657, 4, 4, 0, 4}},  // the size it has: nothing happens
            {"Z Enter 6", {3657, 4, 6, 0, 0}},
            {"Right 4", {3657, 4, 4, 0, 0}},
            {"Right Down Z Enter Enter", {3657, 4, 4, 0, 0}},
        });
}

TEST_F(ViewKeysTest, DrawingTheBoxTwiceLeavesThePixelsAsTheyWere) {
  const std::vector<RgbImage> snaps = Check(20000, {"/9"},
                                            {
                                                {"", {0, 9, 9, 0, 0}},
                                                {"Right Left", {0, 9, 9, 0, 0}},
                                                {"Down Up", {0, 9, 9, 0, 0}},
                                                {"Up Left", {0, 9, 9, 0, 0}},
                                                {"Right Right Down Down", {0, 9, 9, 18, 18}},
                                                {"Right Left Down Up", {0, 9, 9, 18, 18}},
                                                {"1 Right Down", {0, 1, 1, 1, 1}},
                                                {"Left Right Up Down", {0, 1, 1, 1, 1}},
                                            });
  ASSERT_EQ(snaps.size(), 8u);
  for (size_t i : {1, 2, 3}) EXPECT_EQ(ComparePictures(snaps[i], snaps[0]), "") << i;
  EXPECT_EQ(ComparePictures(snaps[5], snaps[4]), "");
  EXPECT_EQ(ComparePictures(snaps[7], snaps[6]), "");
  EXPECT_NE(ComparePictures(snaps[4], snaps[0]), "");
}

// A repaint over the old picture must keep the box where nothing is drawn under it: after the
// last cluster, and on the row below the last block row.
TEST_F(ViewKeysTest, RepaintsKeepTheBoxWhereNoBlockLiesUnderIt) {
  // 2,000 clusters in 9 x 9 blocks fill 29 of the 53 rows.
  Check(2000, {"/9"},
        {
            {Repeat("Down", 60), {0, 9, 9, 0, 468}},
            {"A", {0, 9, 9, 0, 468}},
            {"Right Right Up", {0, 9, 9, 18, 459}},
            {"A", {0, 9, 9, 18, 459}},
        });
  // 20,000 clusters fill every row: the box's lower edge lies below the map.
  Check(20000, {"/9"},
        {
            {Repeat("Down", 60) + " A", {0, 9, 9, 0, 468}},
        });
}

}  // namespace
