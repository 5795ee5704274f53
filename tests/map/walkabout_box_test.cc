#include "map/walkabout_box.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "map/map_view.h"
#include "pc/graphics.h"
#include "tests/map/map_test_support.h"

namespace {

using maptest::MakeGraphics;
using maptest::MixedFat;

std::vector<uint8_t> Snapshot(const Graphics& g) {
  auto pixels = g.Pixels();
  return std::vector<uint8_t>(pixels.begin(), pixels.end());
}

// Paints every pixel in a colour of its own position, so that any change shows.
void PaintBackground(Graphics& g) {
  for (int y = 0; y <= g.GetMaxY(); ++y) {
    for (int x = 0; x <= g.GetMaxX(); ++x) g.PutPixel(x, y, (x * 5 + y * 3 + x * y) % 16);
  }
}

// The pixels that differ between two snapshots, as (x, y) pairs.
std::vector<std::pair<int, int>> Changed(const Graphics& g, const std::vector<uint8_t>& before) {
  std::vector<std::pair<int, int>> changed;
  auto after = g.Pixels();
  for (size_t i = 0; i < before.size(); ++i) {
    if (after[i] != before[i]) {
      changed.emplace_back(static_cast<int>(i % static_cast<size_t>(g.Width())),
                           static_cast<int>(i / static_cast<size_t>(g.Width())));
    }
  }
  return changed;
}

// The pixels of the outline from (left, top) to (right, bottom) that lie on a screen of
// width x height, each once.
std::vector<std::pair<int, int>> Outline(int left, int top, int right, int bottom, int width,
                                         int height) {
  std::vector<std::pair<int, int>> pixels;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      bool onEdge = x == left || x == right || y == top || y == bottom;
      if (onEdge && x >= 0 && y >= 0 && x < width && y < height) pixels.emplace_back(x, y);
    }
  }
  return pixels;
}

TEST(WalkaboutBox, TogglesTheOutlineAroundTheBlock) {
  struct Case {
    int colors;
    int16_t blockWidth, blockHeight;
    uint16_t boxX, boxY;
  };
  const Case cases[] = {
      {16, 1, 1, 5, 5}, {16, 9, 9, 27, 18},  {16, 3, 7, 0, 14},   {16, 4, 2, 8, 0},
      {16, 2, 2, 0, 0}, {16, 5, 5, 0, 0},    {16, 1, 1, 155, 99}, {2, 4, 4, 16, 16},
      {2, 1, 1, 0, 0},  {16, 9, 9, 144, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colors << " colours, block " << c.blockWidth << "x"
                                    << c.blockHeight << " at " << c.boxX << ", " << c.boxY);
    auto g = MakeGraphics(160, 100, c.colors);
    PaintBackground(*g);
    std::vector<uint8_t> before = Snapshot(*g);
    MapView view;
    view.blockWidth = c.blockWidth;
    view.blockHeight = c.blockHeight;
    view.boxX = c.boxX;
    view.boxY = c.boxY;

    DrawBox(*g, view);
    auto expected =
        Outline(c.boxX - 1, c.boxY - 1, c.boxX + c.blockWidth, c.boxY + c.blockHeight, 160, 100);
    EXPECT_EQ(Changed(*g, before), expected);
    // Each pixel of the outline is the old one XOR the maximum colour.
    for (auto [x, y] : expected) {
      int old = before[static_cast<size_t>(y * 160 + x)];
      EXPECT_EQ(g->GetPixel(x, y), old ^ g->GetMaxColor()) << x << ", " << y;
    }

    DrawBox(*g, view);
    EXPECT_TRUE(Changed(*g, before).empty());
  }
}

TEST(WalkaboutBox, AtTheTopLeftOnlyRightAndBottomShow) {
  auto g = MakeGraphics(640, 480);
  FatTable fat = MixedFat(1000);
  MapView view;
  view.blockWidth = 4;
  view.blockHeight = 3;
  DrawMap(*g, fat, false, view, true);
  std::vector<uint8_t> before = Snapshot(*g);
  DrawBox(*g, view);
  auto changed = Changed(*g, before);
  // Right side x = 4 for y = 0..3, bottom side y = 3 for x = 0..4.
  std::vector<std::pair<int, int>> expected;
  for (int y = 0; y <= 3; ++y) {
    for (int x = 0; x <= 4; ++x) {
      if (x == 4 || y == 3) expected.emplace_back(x, y);
    }
  }
  EXPECT_EQ(changed, expected);
  // The boxed block keeps its colour.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(g->GetPixel(x, y), StateColor(ClusterState::Reserved));
  }
}

TEST(WalkaboutBox, OneByOneIsAThreeByThreeRing) {
  auto g = MakeGraphics(64, 64);
  MapView view;
  view.boxX = 10;
  view.boxY = 20;
  DrawBox(*g, view);
  for (int y = 18; y <= 22; ++y) {
    for (int x = 8; x <= 12; ++x) {
      bool ring = x >= 9 && x <= 11 && y >= 19 && y <= 21 && !(x == 10 && y == 20);
      EXPECT_EQ(g->GetPixel(x, y), ring ? 15 : 0) << x << ", " << y;
    }
  }
}

TEST(WalkaboutBox, ARedrawOverTheBoxRestoresTheBlocks) {
  // A redraw without clearing paints over the box outline where it crosses blocks, also after
  // the box left XOR mode and lines are the blocks' shape.
  for (int16_t height : {int16_t{1}, int16_t{6}}) {
    auto g = MakeGraphics(320, 200);
    FatTable fat = MixedFat(30000);
    MapView view;
    view.blockWidth = 1;
    view.blockHeight = height;
    DrawMap(*g, fat, false, view, true);
    std::vector<uint8_t> clean = Snapshot(*g);
    view.boxX = 40;
    view.boxY = static_cast<uint16_t>(2 * height);
    DrawBox(*g, view);
    ASSERT_FALSE(Changed(*g, clean).empty());
    DrawMap(*g, fat, false, view, false);
    EXPECT_TRUE(Changed(*g, clean).empty());
  }
}

}  // namespace

namespace {

// A click finds its block through the grid DrawMap laid: 636 x 480 pixels of 4 x 6 blocks.
TEST(BoxPlaceAt, TheBlockUnderAPixel) {
  auto g = MakeGraphics(640, 480);
  FatTable fat = MixedFat(50000);
  MapView view;
  view.blockWidth = 4;
  view.blockHeight = 6;
  DrawMap(*g, fat, false, view, true);
  ASSERT_EQ(view.columns, 159);
  ASSERT_EQ(view.rows, 80);
  struct Case {
    const char* what;
    int64_t x, y;
    std::optional<BoxPlace> place;
  };
  const Case cases[] = {
      {"the top-left pixel", 0, 0, BoxPlace{0, 0}},
      {"inside the first block", 3, 5, BoxPlace{0, 0}},
      {"the next block right", 4, 5, BoxPlace{4, 0}},
      {"the next block down", 3, 6, BoxPlace{0, 6}},
      {"the last block", 635, 479, BoxPlace{632, 474}},
      {"the position indicator", 636, 10, std::nullopt},
      {"the right edge", 639, 10, std::nullopt},
      {"below the picture", 10, 480, std::nullopt},
      {"left of the picture", -1, 10, std::nullopt},
      {"above the picture", 10, -1, std::nullopt},
      {"far off", int64_t{1} << 40, int64_t{1} << 40, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(BoxPlaceAt(view, c.x, c.y), c.place) << c.what;
}

// The box a click puts there is the box the arrow keys reach: the same cluster is boxed.
TEST(BoxPlaceAt, PlacesTheBoxWhereItsOutlineSurroundsThePixel) {
  auto g = MakeGraphics(640, 480);
  FatTable fat = MixedFat(3000);
  MapView view;
  view.blockWidth = 9;
  view.blockHeight = 7;
  DrawMap(*g, fat, false, view, true);
  for (int64_t y = 0; y < view.rows * view.blockHeight; y += 5) {
    for (int64_t x = 0; x < view.columns * view.blockWidth; x += 3) {
      const std::optional<BoxPlace> place = BoxPlaceAt(view, x, y);
      ASSERT_TRUE(place) << x << "," << y;
      EXPECT_LE(place->boxX, x);
      EXPECT_GT(place->boxX + view.blockWidth, x);
      EXPECT_LE(place->boxY, y);
      EXPECT_GT(place->boxY + view.blockHeight, y);
      EXPECT_EQ(place->boxX % view.blockWidth, 0);
      EXPECT_EQ(place->boxY % view.blockHeight, 0);
    }
  }
}

}  // namespace
