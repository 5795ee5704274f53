#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fs/cluster_state.h"
#include "report/volume_picture.h"

namespace {

// The picture of a volume of `clusters` clusters: runs of every state and some not shown, so
// that blocks of many clusters meet every mix.
void DrawPicture(benchmark::State& state, uint32_t clusters) {
  std::vector<uint8_t> states(size_t{clusters} + 2);
  uint32_t seed = 12345;
  for (size_t c = 0; c < states.size();) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t length = 1 + (seed >> 16) % 300;
    const auto s = static_cast<uint8_t>((seed >> 8) % 6);
    for (uint32_t i = 0; i < length && c < states.size(); ++i) states[c++] = s;
  }
  const PictureLegend legend{"BENCH", "FAT32", 4096};
  for (auto _ : state) {
    const VolumePicture picture = DrawVolumePicture(states, false, legend);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
}

void BM_DrawVolumePictureOneClusterABlock(benchmark::State& state) {
  DrawPicture(state, 4'000'000);
}
BENCHMARK(BM_DrawVolumePictureOneClusterABlock)->Unit(benchmark::kMillisecond);

void BM_DrawVolumePictureManyClustersABlock(benchmark::State& state) {
  DrawPicture(state, 64'000'000);
}
BENCHMARK(BM_DrawVolumePictureManyClustersABlock)->Unit(benchmark::kMillisecond);

}  // namespace
