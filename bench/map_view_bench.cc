#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/show_keys.h"
#include "fs/fat_codec.h"
#include "host/sector_source.h"
#include "map/fat_table.h"
#include "map/highlight.h"
#include "map/map_view.h"
#include "pc/dos_services.h"
#include "pc/graphics.h"
#include "tests/fixtures/fat_oracles.h"

namespace {

// The largest FAT16 volume: 65,524 data clusters, numbers 2 to 65,525. Files of 1 to 40
// clusters, some free gaps, a few bad and reserved clusters, some clusters not shown: every
// state and every shape of run appears.
FatTable LargeFat16() {
  constexpr uint16_t kLastCluster = 65525;
  FatTable fat = FatTable::WithLastCluster(kLastCluster);
  fat.SetEntry(0, NormaliseEntry(FatType::Fat16, 0xFFF8));
  fat.SetEntry(1, NormaliseEntry(FatType::Fat16, 0xFFFF));
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  uint32_t n = 2;
  while (n <= kLastCluster) {
    uint32_t kind = next() % 10;
    uint32_t length = 1 + next() % 40;
    for (uint32_t i = 0; i < length && n <= kLastCluster; ++i, ++n) {
      auto cluster = static_cast<uint16_t>(n);
      uint16_t value = 0;
      if (kind == 0) {
        value = 0;
      } else if (kind == 1) {
        value = (i % 7 == 0) ? 0xFFF7 : 0xFFF0;
      } else {
        value = (i + 1 == length || n == kLastCluster) ? 0xFFFF : static_cast<uint16_t>(n + 1);
      }
      fat.SetEntry(cluster, NormaliseEntry(FatType::Fat16, value));
      if (kind == 9) fat.SetShown(cluster, false);
    }
  }
  return fat;
}

void DrawWholeMap(benchmark::State& state, int16_t blockSize, bool monochrome) {
  FatTable fat = LargeFat16();
  Graphics g(nullptr, GraphicsMode{640, 480, 16});
  g.SetGraphMode(0);
  MapView view;
  view.blockWidth = blockSize;
  view.blockHeight = blockSize;
  for (auto _ : state) {
    DrawMap(g, fat, monochrome, view, true);
    benchmark::DoNotOptimize(g.Pixels().data());
  }
  state.counters["blocks"] = static_cast<double>(
      std::min<int32_t>(view.columns * view.rows, fat.lastCluster + 1 - view.firstCluster));
}

void BM_DrawMapFat16OneByOne(benchmark::State& state) {
  DrawWholeMap(state, 1, false);
}
BENCHMARK(BM_DrawMapFat16OneByOne)->Unit(benchmark::kMicrosecond);

void BM_DrawMapFat16OneByOneMonochrome(benchmark::State& state) {
  DrawWholeMap(state, 1, true);
}
BENCHMARK(BM_DrawMapFat16OneByOneMonochrome)->Unit(benchmark::kMicrosecond);

void BM_DrawMapFat16NineByNine(benchmark::State& state) {
  DrawWholeMap(state, 9, false);
}
BENCHMARK(BM_DrawMapFat16NineByNine)->Unit(benchmark::kMicrosecond);

void BM_DrawMapFat16NineByNineMonochrome(benchmark::State& state) {
  DrawWholeMap(state, 9, true);
}
BENCHMARK(BM_DrawMapFat16NineByNineMonochrome)->Unit(benchmark::kMicrosecond);

// The default block sizes of a full FAT16 volume on 640 x 480 (2 x 2 and 3 x 3).
void BM_DrawMapFat16TwoByTwo(benchmark::State& state) {
  DrawWholeMap(state, 2, false);
}
BENCHMARK(BM_DrawMapFat16TwoByTwo)->Unit(benchmark::kMicrosecond);

void BM_DrawMapFat16ThreeByThree(benchmark::State& state) {
  DrawWholeMap(state, 3, false);
}
BENCHMARK(BM_DrawMapFat16ThreeByThree)->Unit(benchmark::kMicrosecond);

void BM_DrawMapFat16TwoByTwoMonochrome(benchmark::State& state) {
  DrawWholeMap(state, 2, true);
}
BENCHMARK(BM_DrawMapFat16TwoByTwoMonochrome)->Unit(benchmark::kMicrosecond);

// The floor to compare with: a plain loop that paints the same 2 x 2 map of the same table
// into a 640 x 480 buffer, one byte per pixel, with no graphics library in between.
void BM_PlainLoopTwoByTwo(benchmark::State& state) {
  const FatTable fat = LargeFat16();
  std::vector<uint8_t> screen(640 * 480);
  const uint32_t columns = 636 / 2;
  const uint32_t rows = 480 / 2;
  for (auto _ : state) {
    for (uint16_t c = 0; c <= fat.lastCluster && c < columns * rows; ++c) {
      const uint8_t color = fat.IsShown(c) ? StateColors[static_cast<size_t>(StateOf(fat, c))] : 0;
      uint8_t* p = screen.data() + (c / columns) * 2 * 640 + (c % columns) * 2;
      p[0] = p[1] = p[640] = p[641] = color;
    }
    benchmark::DoNotOptimize(screen.data());
  }
}
BENCHMARK(BM_PlainLoopTwoByTwo)->Unit(benchmark::kMicrosecond);

// What the state key U does to a large FAT before a redraw: the clusters in use become the
// shown ones.
void BM_ShowUsedFat16(benchmark::State& state) {
  FatTable fat = LargeFat16();
  const FileTree tree;
  for (auto _ : state) {
    const ClusterSet shown = ClustersShownBy(ShowKey::Used, fat.table, tree);
    ShowClusters(fat, shown);
    benchmark::DoNotOptimize(fat.shown);
  }
}
BENCHMARK(BM_ShowUsedFat16)->Unit(benchmark::kMicrosecond);

// The first map of a FAT32 volume of make_fat32.sh, as the program loads it and draws it at its
// start k on a 640 x 480 screen: on the card (about a million clusters, k = 4) each block looks
// at its clusters; on the 1 TiB volume (33.5 million clusters, k = 128) whole runs come from
// the table's run states.
void DrawFat32AtStart(benchmark::State& state, const char* kind) {
  const std::string path = Fat32Volume(Fat32VolumeCache(), kind);
  std::string error;
  std::shared_ptr<FileSource> source = FileSource::Open(path, &error);
  if (!source) {
    state.SkipWithError("volume missing (mkfs.fat and mtools are needed)");
    return;
  }
  DosServices dos;
  dos.Mount(0, source, 0, 0);
  FatTable fat;
  if (!LoadFat(dos, 0, fat)) {
    state.SkipWithError("the FAT cannot be read");
    return;
  }
  Graphics g(nullptr, GraphicsMode{640, 480, 16});
  g.SetGraphMode(0);
  MapView view;
  view.clustersPerBlock = StartClustersFor(g, fat);
  for (auto _ : state) {
    DrawMap(g, fat, false, view, true);
    benchmark::DoNotOptimize(g.Pixels().data());
  }
  state.counters["k"] = view.clustersPerBlock;
}

void BM_DrawMapFat32CardAtStart(benchmark::State& state) {
  DrawFat32AtStart(state, "card");
}
BENCHMARK(BM_DrawMapFat32CardAtStart)->Unit(benchmark::kMillisecond);

void BM_DrawMapFat32HugeAtStart(benchmark::State& state) {
  DrawFat32AtStart(state, "huge");
}
BENCHMARK(BM_DrawMapFat32HugeAtStart)->Unit(benchmark::kMillisecond);

}  // namespace
