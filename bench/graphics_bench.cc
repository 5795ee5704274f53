/*
 * Times the two ways of painting the cluster map, a pixel or a small bar per cluster, and one bar
 * over the whole screen. Each benchmark opens its own Screen on an off-screen driver before the
 * timed loop, so start-up is not measured. The pixels go to DoNotOptimize in each round, so that
 * the drawing counts as used.
 */
#include <benchmark/benchmark.h>

#include "display/headless_driver.h"
#include "pc/graphics.h"

namespace {

struct Screen {
  Screen() : graphics(&driver, GraphicsMode{}) {
    int driverNumber = kDetect;
    int mode = 0;
    graphics.InitGraph(&driverNumber, &mode, "");
  }
  // Declared before graphics, which takes its address: the driver is built first and destroyed
  // last.
  HeadlessDriver driver;
  Graphics graphics;
};

// The map with 1 x 1 blocks: one PutPixel per cluster over 636 x 480 pixels.
void BM_PutPixelFullMap(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    int color = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 636; ++x) s.graphics.PutPixel(x, y, (color++) & 15);
    benchmark::DoNotOptimize(s.graphics.Pixels().data());
  }
  state.SetItemsProcessed(state.iterations() * 636 * 480);
}
BENCHMARK(BM_PutPixelFullMap)->Unit(benchmark::kMillisecond);

// The map with 2 x 2 blocks in monochrome: one patterned Bar per cluster.
void BM_BarPatternedBlocks(benchmark::State& state) {
  Screen s;
  s.graphics.SetFillPattern({0x88, 0x55, 0x22, 0x55, 0x88, 0x55, 0x22, 0x55}, 15);
  for (auto _ : state) {
    // Both corners belong to the bar, so the last one in a row covers x 634 and 635.
    for (int y = 0; y + 1 < 480; y += 2)
      for (int x = 0; x + 1 < 636; x += 2) s.graphics.Bar(x, y, x + 1, y + 1);
    benchmark::DoNotOptimize(s.graphics.Pixels().data());
  }
  state.SetItemsProcessed(state.iterations() * 318 * 240);
}
BENCHMARK(BM_BarPatternedBlocks)->Unit(benchmark::kMillisecond);

void BM_BarFullScreen(benchmark::State& state) {
  Screen s;
  for (auto _ : state) {
    s.graphics.Bar(0, 0, 639, 479);
    benchmark::DoNotOptimize(s.graphics.Pixels().data());
  }
}
BENCHMARK(BM_BarFullScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
