// The whole program on a FAT32 volume of about 32 million clusters (a sparse 1 TiB image made by
// mkfs.fat and mtools): it opens at the smallest k that puts the volume on one screen, scrolls,
// zooms with - and +, and answers queries for blocks of k clusters; every picture, figure and
// answer is checked against the independent decoding of the image, not against the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/e2e/program_runner.h"
#include "tests/e2e/screen_text.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_decoding.h"
#include "tests/fixtures/fat_oracles.h"

namespace {

// Blocks of 1 x 1 pixels on a 640 x 480 screen: 636 columns beside the position indicator.
constexpr uint32_t kColumns = 636;
constexpr uint32_t kRows = 480;

// How much a state tells on a block of many clusters; the strongest wins.
int Weight(MapState s) {
  constexpr int kWeights[6] = {1, 4, 5, 2, 3, 0};  // by MapState value
  return kWeights[static_cast<size_t>(s)];
}

// The blocks of twice as many clusters: block b of the result holds blocks 2b and 2b + 1.
std::vector<MapState> Doubled(const std::vector<MapState>& blocks) {
  std::vector<MapState> doubled;
  for (size_t b = 0; b < blocks.size(); b += 2) {
    MapState s = blocks[b];
    if (b + 1 < blocks.size() && Weight(blocks[b + 1]) > Weight(s)) s = blocks[b + 1];
    doubled.push_back(s);
  }
  return doubled;
}

// A file's clusters and its path as the map's answers show it: directory names as stored, the
// file's own name in lower case.
std::map<uint32_t, std::string> OwnersByCluster(const DecodedVolume& d,
                                                const std::vector<DecodedFile>& files) {
  std::map<uint32_t, std::string> owners;
  for (const uint32_t c : d.Chain(d.rootCluster)) owners.emplace(c, "\\");
  for (const DecodedFile& f : files) {
    std::string path = f.path;
    if (!f.directory) {
      for (size_t i = path.rfind('\\') + 1; i < path.size(); ++i)
        if (path[i] >= 'A' && path[i] <= 'Z') path[i] = static_cast<char>(path[i] - 'A' + 'a');
    }
    for (const uint32_t c : d.Chain(f.firstCluster)) owners.emplace(c, path);
  }
  return owners;
}

class HugeVolumeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "mdel", "flock"})) return;
    image_ = new std::string(Fat32Volume(Fat32VolumeCache(), "huge"));
    if (image_->empty()) return;
    volume_ = new DecodedVolume(DecodeVolumeImage(*image_));
  }
  static void TearDownTestSuite() {
    delete volume_;
    delete image_;
    volume_ = nullptr;
    image_ = nullptr;
  }
  void SetUp() override {
    if (image_ == nullptr) GTEST_SKIP() << "dosfstools or mtools missing";
    ASSERT_NE(*image_, "") << "the huge volume could not be made";
    ASSERT_EQ(volume_->error, "");
    ASSERT_EQ(volume_->fatBits, 32);
    // The size this test is about: more clusters than 64 screens of single pixels hold.
    ASSERT_GT(volume_->lastCluster, 64u * kColumns * kRows);
  }

  // The drawn states of blocks of k clusters, every cluster shown.
  static std::vector<MapState> Blocks(uint32_t k) {
    std::vector<MapState> blocks;
    for (uint64_t first = 0; first <= volume_->lastCluster; first += k)
      blocks.push_back(
          static_cast<MapState>(BlockState(*volume_, static_cast<uint32_t>(first), k)));
    return blocks;
  }

  static std::string* image_;
  static DecodedVolume* volume_;
};

std::string* HugeVolumeTest::image_ = nullptr;
DecodedVolume* HugeVolumeTest::volume_ = nullptr;

TEST_F(HugeVolumeTest, OpensAtTheStartKScrollsAndZooms) {
  const DecodedVolume& d = *volume_;
  // The smallest power of two that puts clusters 0 to the last on one screen of 1 x 1 blocks.
  uint32_t start = 1;
  while (d.lastCluster / start + 1 > kColumns * kRows) start *= 2;
  ASSERT_GT(start, 1u);
  const uint32_t half = start / 2;
  const std::vector<MapState> halfBlocks = Blocks(half);
  const std::vector<MapState> startBlocks = Doubled(halfBlocks);
  const std::vector<MapState> doubleBlocks = Doubled(startBlocks);
  // At half the start k the volume takes two screens, and the second one is not full.
  const uint32_t screen = kColumns * kRows;
  ASSERT_GT(halfBlocks.size(), screen);
  ASSERT_LT(halfBlocks.size(), 2u * screen);

  ScratchDir dir("huge_volume_map");
  const std::string info = (dir.Path() / "info.txt").string();
  const std::vector<std::string> steps = {
      "",                          // 0: the whole volume at the start k
      "+",                         // 1: half as many clusters a block: the first of two screens
      "Right Right Down",          // 2: the box two blocks right, one down
      "PgDn",                      // 3: the second screen, the box where it was
      "PgDn",                      // 4: no third screen: nothing moves
      "PgUp",                      // 5: the first screen again
      "Home -",                    // 6: the start k again, the box where it was
      "-",                         // 7: twice the start k
      "+",                         // 8: the start k: the picture of step 6
      "? @snap=" + info + " Esc",  // 9: the information screen, then the map as it was
  };
  const SnapRun r = RunWithSnaps({"--drive", "A=" + *image_, "A:"}, steps, dir.Path());
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.snaps.size(), steps.size());

  struct Expected {
    size_t step;
    const std::vector<MapState>* blocks;
    uint32_t firstBlock;
    int boxX, boxY;
  };
  const Expected expected[] = {
      {0, &startBlocks, 0, 0, 0},     {1, &halfBlocks, 0, 0, 0},  {2, &halfBlocks, 0, 2, 1},
      {3, &halfBlocks, screen, 2, 1}, {6, &startBlocks, 0, 2, 1}, {7, &doubleBlocks, 0, 2, 1},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE("step " + std::to_string(e.step) + " (" + steps[e.step] + ")");
    MapScene scene;
    scene.states = *e.blocks;
    scene.firstCluster = e.firstBlock;
    scene.boxX = e.boxX;
    scene.boxY = e.boxY;
    EXPECT_EQ(CompareMapPicture(r.snaps[e.step], scene), "");
  }
  EXPECT_EQ(ComparePictures(r.snaps[4], r.snaps[3]), "");
  EXPECT_EQ(ComparePictures(r.snaps[5], r.snaps[2]), "");
  EXPECT_EQ(ComparePictures(r.snaps[8], r.snaps[6]), "");
  EXPECT_EQ(ComparePictures(r.snaps[9], r.snaps[6]), "");

  // The information screen's figures are the true counts of the decoded FAT.
  const std::vector<std::string> lines = ReadTextSnap(info);
  int64_t free = 0, bad = 0;
  for (uint32_t c = 2; c <= d.lastCluster; ++c) {
    const DecodedState s = d.StateOf(c);
    free += s == DecodedState::Free;
    bad += s == DecodedState::Bad;
  }
  EXPECT_EQ(FigureBefore(lines, "clusters total"), int64_t{d.clusterCount});
  EXPECT_EQ(FigureBefore(lines, "clusters free"), free);
  EXPECT_EQ(FigureBefore(lines, "clusters bad"), bad);
  EXPECT_EQ(FigureBefore(lines, "free by FSInfo"), int64_t{d.fsInfoFree});
}

TEST_F(HugeVolumeTest, EnterOnABlockAnswersItsRangeAndACluster) {
  const DecodedVolume& d = *volume_;
  uint32_t k = 1;
  while (d.lastCluster / k + 1 > kColumns * kRows) k *= 2;
  const std::map<uint32_t, std::string> owners = OwnersByCluster(d, DecodeFiles(*image_, d));
  ASSERT_GT(owners.size(), 1000u);

  // What Enter on block b must answer: its range (cut at the last cluster), then the first
  // cluster in the state that gives the block its colour, told as the map tells a cluster.
  auto answerFor = [&](uint32_t b) {
    const uint32_t first = b * k;
    const uint32_t last = std::min(first + (k - 1), d.lastCluster);
    const DecodedState s = BlockState(d, first, k);
    uint32_t c = first;
    while (c < 2 ? s != DecodedState::Reserved : d.StateOf(c) != s) ++c;
    std::string text = std::to_string(first) + "-" + std::to_string(last) + ":  ";
    switch (s) {
      case DecodedState::Free:
        return text + "Free";
      case DecodedState::Reserved:
        return text + "Reserved";
      case DecodedState::Bad:
        return text + "Bad";
      default: {
        const auto owner = owners.find(c);
        return text + (owner == owners.end() ? "Lost" : owner->second);
      }
    }
  };
  // Blocks to ask: the first (clusters 0 and 1 are reserved, beside the root and files), one
  // of files near the start, one far from any file, the first block of the files at the far
  // end, and the last block (lost and bad clusters, and fewer than k clusters when the count
  // is not a multiple).
  const uint32_t lastBlock = d.lastCluster / k;
  uint32_t farFiles = 0;
  for (uint32_t c = d.lastCluster - 6000; c <= d.lastCluster && farFiles == 0; ++c)
    if (owners.count(c)) farFiles = c / k;
  ASSERT_NE(farFiles, 0u) << "no files near the end of the volume";
  const std::vector<uint32_t> blocks = {0, 1, lastBlock / 2, farFiles, lastBlock};
  EXPECT_EQ(BlockState(d, lastBlock * k, k), DecodedState::Bad);

  // 9 x 9 pixel blocks: 70 x 53 of them a screen. Each step starts from the first screen with
  // the box at the top left (a block size key puts it there) and moves there by PgDn and the
  // arrows.
  const uint32_t columns = 70, screen = 70 * 53;
  std::vector<std::string> steps;
  std::vector<std::string> wanted;
  for (const uint32_t b : blocks) {
    const uint32_t onScreen = b % screen;
    steps.push_back("8 9 Home " + Repeat("PgDn", static_cast<int>(b / screen)) + " " +
                    Repeat("Right", static_cast<int>(onScreen % columns)) + " " +
                    Repeat("Down", static_cast<int>(onScreen / columns)) + " Enter");
    wanted.push_back(answerFor(b));
  }
  ScratchDir dir("huge_volume_query");
  const SnapRun r = RunWithSnaps({"--drive", "A=" + *image_, "A:", "/9"}, steps, dir.Path());
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(AnswersOnScreen(r.snaps, wanted), wanted);
}

}  // namespace
