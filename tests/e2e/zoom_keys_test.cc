// The keys - and + through the whole program: on a FAT12/FAT16 volume the map is the one of
// the design until - is pressed; then each block stands for k clusters and shows the most
// telling state among them; + comes back, never below one cluster a block.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/e2e/program_runner.h"
#include "tests/e2e/test_volumes.h"
#include "tests/fixtures/external_tools.h"

namespace {

// The states of blocks of k clusters, block b for clusters b k to b k + k - 1.
std::vector<MapState> InBlocks(const std::vector<MapState>& states, uint32_t k) {
  auto weight = [](MapState s) {
    switch (s) {
      case MapState::Bad:
        return 5;
      case MapState::Reserved:
        return 4;
      case MapState::Used:
        return 3;
      case MapState::LastInFile:
        return 2;
      case MapState::Free:
        return 1;
      default:
        return 0;
    }
  };
  std::vector<MapState> blocks;
  for (size_t first = 0; first < states.size(); first += k) {
    MapState best = MapState::NotShown;
    for (size_t c = first; c < first + k && c < states.size(); ++c)
      if (weight(states[c]) > weight(best)) best = states[c];
    blocks.push_back(best);
  }
  return blocks;
}

TEST(ZoomKeysTest, MinusDoublesTheClustersOfABlockAndPlusHalvesThem) {
  ScratchDir dir("zoom_keys");
  const PatternVolume volume = MakePatternVolume(4000);
  const std::string path = WriteVolume(dir, "a.img", volume.image);
  // /2: 2 x 2 pixel blocks, 318 x 240 of them.
  const SnapRun r = RunWithSnaps({"--drive", "A=" + path, "A:", "/2"},
                                 {"", "+", "-", "- -", "+", "+ + +", "U -"}, dir.Path());
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.snaps.size(), 7u);
  const uint32_t ks[] = {1, 1, 2, 8, 4, 1};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::vector<MapState> blocks = InBlocks(volume.states, ks[i]);
    MapScene scene;
    scene.states = blocks;
    scene.blockWidth = scene.blockHeight = 2;
    EXPECT_EQ(CompareMapPicture(r.snaps[i], scene), "");
  }
  EXPECT_EQ(ComparePictures(r.snaps[0], r.snaps[5]), "");
  // U then -: the blocks show only the shown clusters' states.
  const std::vector<MapState> shown =
      InBlocks(ShownOnly(volume.states, {MapState::Used, MapState::LastInFile}), 2);
  MapScene scene;
  scene.states = shown;
  scene.blockWidth = scene.blockHeight = 2;
  EXPECT_EQ(CompareMapPicture(r.snaps[6], scene), "");
}

}  // namespace
