#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "display/headless_driver.h"
#include "fs/fat_codec.h"
#include "map/cluster_chain.h"
#include "map/fat_table.h"
#include "pc/graphics.h"

namespace maptest {

// The state that cluster n gets in MixedFat, decided here without the FAT code: clusters 0 and
// 1 are reserved, the others cycle through every state the map shows.
inline ClusterState MixedState(uint32_t n) {
  if (n < 2) return ClusterState::Reserved;
  switch (n % 6) {
    case 0:
      return ClusterState::Free;
    case 1:
      return ClusterState::Reserved;
    case 2:
      return ClusterState::Bad;
    case 3:
      return ClusterState::LastInFile;
    case 4:
      return ClusterState::Used;
    default:
      return ClusterState::NotShown;
  }
}

// A table of clusters 0 to lastCluster whose states follow MixedState; the NotShown clusters
// hold a next-cluster value with the shown bit cleared. Entries 0 and 1 hold what a FAT16
// volume holds there.
inline FatTable MixedFat(uint16_t lastCluster) {
  FatTable fat = FatTable::WithLastCluster(lastCluster);
  for (uint32_t n = 0; n <= lastCluster; ++n) {
    auto cluster = static_cast<uint16_t>(n);
    uint16_t value = 0;
    if (n == 0) {
      value = 0xFFF8;
    } else if (n == 1) {
      value = 0xFFFF;
    } else {
      switch (n % 6) {
        case 0:
          value = 0;
          break;
        case 1:
          value = 0xFFF3;
          break;
        case 2:
          value = 0xFFF7;
          break;
        case 3:
          value = 0xFFFF;
          break;
        default:
          value = n + 1 < 0xFFF0 ? static_cast<uint16_t>(n + 1) : uint16_t{2};
          break;
      }
    }
    fat.SetEntry(cluster, NormaliseEntry(FatType::Fat16, value));
    if (n >= 2 && n % 6 == 5) fat.SetShown(cluster, false);
  }
  return fat;
}

// The graphics library in graphics mode on the off-screen driver, which it owns.
struct TestScreen {
  TestScreen(int width, int height, int colors) : graphics(&driver, {width, height, colors}) {
    int driverNumber = kDetect;
    int mode = 0;
    graphics.InitGraph(&driverNumber, &mode, "");
  }
  HeadlessDriver driver;
  Graphics graphics;
};

inline std::shared_ptr<Graphics> MakeGraphics(int width, int height, int colors = 16) {
  auto screen = std::make_shared<TestScreen>(width, height, colors);
  EXPECT_EQ(screen->graphics.GraphResult(), kGrOk);
  EXPECT_EQ(screen->graphics.ScreenState(), Graphics::Screen::GraphicsOn);
  return std::shared_ptr<Graphics>(screen, &screen->graphics);
}

// Every pixel of the screen in colour `color`.
inline void FillScreen(Graphics& g, int color) {
  g.SetFillStyle(kSolidFill, color);
  g.Bar(0, 0, g.GetMaxX(), g.GetMaxY());
}

}  // namespace maptest
