// The pointer through the whole program, headless with the key script's pointer tokens: a click
// on a block boxes it and answers as Enter does, the wheel scrolls rows of blocks (with Ctrl,
// - and +), a click on a text screen is any key; nothing else changes the picture.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/e2e/program_runner.h"
#include "tests/e2e/test_volumes.h"
#include "tests/fixtures/external_tools.h"

namespace {

struct View {
  uint32_t firstCluster;
  int boxX;
  int boxY;
};

class PointerTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"pointer"};

  // 20,000 clusters in 9 x 9 blocks: 70 columns, 53 rows, End's place 16,310.
  std::vector<std::string> Volume(uint32_t clusters = 20000) {
    volume_ = MakePatternVolume(clusters);
    const std::string path = WriteVolume(dir_, "a.img", volume_.image);
    return {"--drive", "A=" + path, "A:", "/9"};
  }

  // The snaps of one run, each step's keys typed before it.
  std::vector<RgbImage> Snaps(const std::vector<std::string>& steps,
                              const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = Volume();
    args.insert(args.end(), extra.begin(), extra.end());
    SnapRun r = RunWithSnaps(args, steps, dir_.Path());
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err;
    EXPECT_EQ(r.error, "") << r.run.err;
    EXPECT_EQ(r.snaps.size(), steps.size());
    return std::move(r.snaps);
  }

  PatternVolume volume_;
};

TEST_F(PointerTest, AClickBoxesTheBlockAndTheWheelScrollsRows) {
  const std::vector<std::pair<std::string, View>> steps = {
      {"", {0, 0, 0}},
      {"click:100,50 Esc", {0, 99, 45}},            // column 11, row 5
      {"click:108,53 Esc", {0, 108, 45}},           // the next block to the right
      {"move:300,300", {0, 108, 45}},               // a move changes nothing
      {"click:637,10 click:50,477", {0, 108, 45}},  // the position indicator, below the rows
      {"click:5000,5000", {0, 108, 45}},
      {"wheel:1", {210, 108, 45}},  // three rows of 70
      {"wheel:2", {630, 108, 45}},
      {"wheel:-1", {420, 108, 45}},
      {"wheel:-9", {0, 108, 45}},  // no further than the top
      {"wheel:-1", {0, 108, 45}},
      {"wheel:9999", {16310, 108, 45}},  // no further than End
      {"wheel:1", {16310, 108, 45}},
      {"click:0,0 Esc", {16310, 0, 0}},
  };
  std::vector<std::string> keys;
  for (const auto& step : steps) keys.push_back(step.first);
  const std::vector<RgbImage> snaps = Snaps(keys);
  for (size_t i = 0; i < steps.size() && i < snaps.size(); ++i) {
    MapScene scene;
    scene.states = volume_.states;
    scene.blockWidth = scene.blockHeight = 9;
    scene.firstCluster = steps[i].second.firstCluster;
    scene.boxX = steps[i].second.boxX;
    scene.boxY = steps[i].second.boxY;
    EXPECT_EQ(CompareMapPicture(snaps[i], scene), "")
        << "after step " << i << " \"" << steps[i].first << "\"";
  }
}

// Each pointer event against the keys that do the same: the pictures are the same, pixel for
// pixel, the answer boxes included.
TEST_F(PointerTest, PointerEventsDoWhatTheirKeysDo) {
  const struct {
    const char* what;
    std::string pointer;
    std::string keys;
  } cases[] = {
      {"a click answers as Enter", "click:100,50",
       Repeat("Right", 11) + " " + Repeat("Down", 5) + " Enter"},
      {"a click on the answer closes it and answers for its block", "click:100,50 click:10,10",
       Repeat("Right", 11) + " " + Repeat("Down", 5) + " Enter " + Repeat("Left", 10) + " " +
           Repeat("Up", 4) + " Enter"},
      {"the wheel closes the answer and scrolls", "click:100,50 wheel:1 Enter",
       Repeat("Right", 11) + " " + Repeat("Down", 5) + " Enter Esc wheel:1 Enter"},
      {"Ctrl and the wheel towards the user is -", "ctrl-wheel:1", "-"},
      {"Ctrl and the wheel away is +", "- - ctrl-wheel:-1", "- - +"},
      {"two notches are two keys", "ctrl-wheel:2", "- -"},
      {"a click on a text screen is any key", "F1 Enter click:3,3", "F1 Enter x"},
      {"and any key other than Esc", "F1 click:3,3 click:3,3", "F1 x x"},
      {"on the information screen too", "? click:600,390", "? Esc"},
      {"where a key is wanted, a click is not one", "Z click:5,5 3 4", "Z 3 4"},
      {"the dialog's questions take no click", "P click:5,5 Enter click:5,5 N", "P Enter N"},
  };
  for (const auto& c : cases) {
    const std::vector<RgbImage> byPointer = Snaps({c.pointer});
    const std::vector<RgbImage> byKeys = Snaps({c.keys});
    ASSERT_EQ(byPointer.size(), 1u) << c.what;
    ASSERT_EQ(byKeys.size(), 1u) << c.what;
    EXPECT_EQ(byPointer[0].pixels, byKeys[0].pixels) << c.what;
  }
}

// The wheel is no key where any key will do: the information screen and the key help stay
// until a key comes.
TEST_F(PointerTest, TheWheelIsNoKeyOnATextScreen) {
  for (const auto& [screen, leave] : {std::pair{"?", "q"}, {"F1", "Esc"}}) {
    const std::vector<RgbImage> byWheel = Snaps({std::string(screen) + " wheel:1 wheel:-1", leave});
    const std::vector<RgbImage> byKeys = Snaps({screen, leave});
    ASSERT_EQ(byWheel.size(), 2u) << screen;
    ASSERT_EQ(byKeys.size(), 2u) << screen;
    EXPECT_EQ(byWheel[0].height, 400) << screen;  // the text screen's picture
    EXPECT_EQ(byWheel[0].pixels, byKeys[0].pixels) << screen;
    EXPECT_EQ(byWheel[1].pixels, byKeys[1].pixels) << screen;
  }
}

// The status line stands beside the picture, never in it: the snaps with it are the snaps
// without it.
TEST_F(PointerTest, TheStatusLineLeavesThePictureAsItIs) {
  const std::vector<std::string> steps = {"", "move:50,50", "click:100,50", "Esc - wheel:1"};
  const std::vector<RgbImage> with = Snaps(steps, {"--status-line"});
  const std::vector<RgbImage> without = Snaps(steps);
  ASSERT_EQ(with.size(), without.size());
  for (size_t i = 0; i < with.size(); ++i) EXPECT_EQ(with[i].pixels, without[i].pixels) << i;
}

}  // namespace
