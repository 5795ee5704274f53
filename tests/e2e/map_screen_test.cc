// The map as the whole program draws it: colours, patterns, block shapes and sizes, checked
// pixel by pixel in headless snaps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/e2e/program_runner.h"
#include "tests/e2e/test_volumes.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/sample_disk.h"

namespace {

// Gives each test its own scratch directory for the volume image and the snaps. Tests hand Mount's
// option to Run and index the snaps by step, so steps and expected pictures must stand in the same
// order.
class MapScreenTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"map_screen"};

  // Writes the volume and returns the launcher option that mounts it as A:.
  std::string Mount(const FatImage& image, const std::string& name = "a.img") {
    const std::string path = WriteVolume(dir_, name, image);
    EXPECT_FALSE(path.empty());
    return "--drive=A=" + path;
  }

  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. A failed run
  // therefore still comes back, and callers must check the snap count before they index.
  SnapRun Run(const std::vector<std::string>& args, const std::vector<std::string>& steps) {
    SnapRun result = RunWithSnaps(args, steps, dir_.Path());
    EXPECT_EQ(result.run.exitCode, 0) << result.run.err;
    EXPECT_EQ(result.error, "") << result.run.err;
    return result;
  }
};

MapScene Scene(const std::vector<MapState>& states, int block) {
  MapScene scene;
  // The scene keeps a span into the caller's vector, so the vector must outlive it. Fields not set
  // here stay at 640 x 480 in 16 colours with the box on the top left block.
  scene.states = states;
  scene.blockWidth = block;
  scene.blockHeight = block;
  return scene;
}

TEST_F(MapScreenTest, EveryBlockHasTheColourOfItsClustersState) {
  // A FAT12 floppy (block size 9 by the formula) and a FAT16 volume (block size 4).
  for (const uint32_t clusters : {2847u, 16384u}) {
    SCOPED_TRACE(clusters);
    const PatternVolume volume = MakePatternVolume(clusters);
    // A state absent from the volume would leave its colour untested while the comparison still
    // passed.
    for (MapState s :
         {MapState::Free, MapState::Reserved, MapState::Bad, MapState::LastInFile, MapState::Used})
      ASSERT_NE(std::count(volume.states.begin(), volume.states.end(), s), 0);
    const SnapRun r = Run({Mount(volume.image), "A:"}, {""});
    if (r.snaps.size() != 1 || r.snaps[0].width == 0) continue;
    EXPECT_EQ(CompareMapPicture(r.snaps[0], Scene(volume.states, clusters < 4000 ? 9 : 4)), "");
  }
}

TEST_F(MapScreenTest, StateKeysShowOnlyTheirStatesAndGreyTheRest) {
  const PatternVolume volume = MakePatternVolume(20000);
  // The steps share one run, so each key acts on what the one before left: U after F must show U's
  // states alone, and A must bring all back.
  const SnapRun r = Run({Mount(volume.image), "A:", "/9"}, {"", "F", "U", "b", "A"});
  ASSERT_EQ(r.snaps.size(), 5u);
  using S = MapState;
  const std::vector<std::vector<MapState>> expected = {
      volume.states,
      ShownOnly(volume.states, {S::Free}),
      ShownOnly(volume.states, {S::LastInFile, S::Used}),
      ShownOnly(volume.states, {S::Bad}),
      volume.states,
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CompareMapPicture(r.snaps[i], Scene(expected[i], 9)), "");
  }
}

TEST_F(MapScreenTest, MonochromeDrawsPatternsAndThinBlocksPlain) {
  const PatternVolume volume = MakePatternVolume(20000);
  // 8 x 8 blocks lie on the pattern grid, 9 x 9 ones do not; 1 x 5 and 5 x 1 blocks are lines
  // and 1 x 1 blocks pixels, never patterned.
  const SnapRun r =
      Run({Mount(volume.image), "A:", "/8", "/M"}, {"", "9", "Z 1 5", "Z 5 1", "1", "F", "8"});
  ASSERT_EQ(r.snaps.size(), 7u);
  struct Step {
    int width, height;
    bool onlyFree;
  };
  // One entry for each key step. F is pressed at 1 x 1, and its choice must last through the
  // change to 8 x 8.
  const Step steps[] = {{8, 8, false}, {9, 9, false}, {1, 5, false}, {5, 1, false},
                        {1, 1, false}, {1, 1, true},  {8, 8, true}};
  const std::vector<MapState> freeOnly = ShownOnly(volume.states, {MapState::Free});
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    MapScene scene = Scene(steps[i].onlyFree ? freeOnly : volume.states, 1);
    scene.blockWidth = steps[i].width;
    scene.blockHeight = steps[i].height;
    // The mode still has 16 colours, so lit pixels are colour 15, white.
    scene.monochrome = true;
    EXPECT_EQ(CompareMapPicture(r.snaps[i], scene), "");
  }
}

// In colour a thin block keeps its state's colour instead of turning black or white. Even 1 x 9
// blocks leave room for 636 x 53 = 33708 clusters, so the background after the last one is
// compared too.
TEST_F(MapScreenTest, ThinBlocksInColourAreLinesAndPixels) {
  const PatternVolume volume = MakePatternVolume(20000);
  const SnapRun r = Run({Mount(volume.image), "A:"}, {"Z 1 5", "Z 5 1", "1", "Z 1 9"});
  ASSERT_EQ(r.snaps.size(), 4u);
  const int sizes[][2] = {{1, 5}, {5, 1}, {1, 1}, {1, 9}};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(i);
    MapScene scene = Scene(volume.states, 1);
    scene.blockWidth = sizes[i][0];
    scene.blockHeight = sizes[i][1];
    EXPECT_EQ(CompareMapPicture(r.snaps[i], scene), "");
  }
}

TEST_F(MapScreenTest, MTogglesPatternsOnAColourModeAndDoesNothingOnTwoColours) {
  const PatternVolume volume = MakePatternVolume(5000);
  {
    const SnapRun r = Run({Mount(volume.image), "A:", "/6"}, {"", "M", "m"});
    ASSERT_EQ(r.snaps.size(), 3u);
    MapScene scene = Scene(volume.states, 6);
    EXPECT_EQ(CompareMapPicture(r.snaps[0], scene), "");
    scene.monochrome = true;
    EXPECT_EQ(CompareMapPicture(r.snaps[1], scene), "");
    // Held against the first snap, so m must undo M to the pixel.
    EXPECT_EQ(ComparePictures(r.snaps[2], r.snaps[0]), "");
  }
  {
    // A two-colour mode uses patterns without /M, and M leaves them.
    const SnapRun r = Run({Mount(volume.image), "--mode", "640x480x2", "A:", "/6"}, {"", "M"});
    ASSERT_EQ(r.snaps.size(), 2u);
    MapScene scene = Scene(volume.states, 6);
    // MaxColor becomes 1, so the box flips pixels between 0 and 1.
    scene.colors = 2;
    scene.monochrome = true;
    EXPECT_EQ(CompareMapPicture(r.snaps[0], scene), "");
    EXPECT_EQ(ComparePictures(r.snaps[1], r.snaps[0]), "");
  }
}

// For 16384 clusters on 640 x 480, 636 * 480 / 16384 = 18.63, whose root 4.32 rounds to 4. The
// option cases ask for sizes the formula would not give, 5 instead of 2 and 1 instead of 9, and
// try both prefixes, / and -.
TEST_F(MapScreenTest, BlockSizeFollowsTheDriveSizeUnlessAnOptionSetsIt) {
  struct Case {
    uint32_t clusters;
    const char* mode;
    const char* option;  // "" for none
    int block;
  };
  // sqrt((maxX - 3) * (maxY + 1) / lastCluster), rounded, kept within 1 to 9.
  const Case cases[] = {
      {2847, "640x480x16", "", 9},   // 10.35, lowered to 9
      {16384, "640x480x16", "", 4},  // 4.32
      {39999, "640x480x16", "", 3},  // 2.76
      {65524, "640x480x16", "", 2},  // 2.16
      {65524, "640x200x2", "", 1},   // 1.39
      {65524, "640x480x16", "/5", 5}, {2847, "640x480x16", "-1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.clusters) + " " + c.mode + " " + c.option);
    const PatternVolume volume = MakePatternVolume(c.clusters);
    std::vector<std::string> args = {Mount(volume.image), std::string("--mode=") + c.mode, "A:"};
    if (*c.option) args.push_back(c.option);
    const SnapRun r = Run(args, {""});
    if (r.snaps.empty() || r.snaps[0].width == 0) continue;
    MapScene scene = Scene(volume.states, c.block);
    // The other cases use the scene's default mode. A height of 200 changes both the rows of
    // blocks and the indicator's scale.
    if (std::string(c.mode) == "640x200x2") {
      scene.height = 200;
      scene.colors = 2;
      scene.monochrome = true;
    }
    EXPECT_EQ(CompareMapPicture(r.snaps[0], scene), "");
  }
}

// B and L act in one run, so a bad cluster outside the lost list must turn grey again once L is
// pressed.
TEST_F(MapScreenTest, SampleDiskShowsItsBadAndLostClusters) {
  const FatImage sample = MakeSampleDisk();
  const SnapRun r = Run({Mount(sample, "sample.img"), "A:"}, {"B", "L"});
  ASSERT_EQ(r.snaps.size(), 2u);
  const uint32_t last = sample.LastCluster();
  // Clusters 0 to 2848 take 41 rows of 70, within the 53 on a screen, so each one can be read
  // without paging.
  ASSERT_EQ(last, 2848u);  // one screen of 9 x 9 blocks: 70 columns
  // Each block's bottom-right pixel, which the box at the top-left never touches.
  auto colorOf = [&](const RgbImage& snap, uint32_t n) {
    // Cluster 71 is read at (17, 17). Cluster 0 is read at (8, 8), just inside the box lines at x
    // = 9 and y = 9.
    return snap.At(static_cast<int>(n % 70) * 9 + 8, static_cast<int>(n / 70) * 9 + 8);
  };
  for (uint32_t n = 0; n <= last; ++n) {
    const bool bad = std::count(std::begin(kSampleBadClusters), std::end(kSampleBadClusters), n);
    const bool lost = std::count(std::begin(kSampleLostClusters), std::end(kSampleLostClusters), n);
    EXPECT_EQ(colorOf(r.snaps[0], n), PaletteRgb(16, bad ? 4 : 8)) << "B, cluster " << n;
    const uint32_t lostColor = colorOf(r.snaps[1], n);
    // Lost clusters may differ in state and so in colour; only the grey of a state not shown is
    // ruled out.
    if (lost)
      EXPECT_NE(lostColor, PaletteRgb(16, 8)) << "L, cluster " << n;
    else
      EXPECT_EQ(lostColor, PaletteRgb(16, 8)) << "L, cluster " << n;
  }
}

}  // namespace
