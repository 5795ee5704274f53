// The file-system core and the analysis layer on the FAT32 volumes of make_fat32.sh: reading a
// 32 GiB card's FAT (about a million clusters) and tree, counting it, and reading a 1 TiB
// volume's FAT (about 32 million clusters). The volumes are made (sparse) on first use in the
// test suite's volume cache.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "analysis/counts.h"
#include "analysis/lost.h"
#include "fs/allocation_table.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"
#include "host/sector_source.h"
#include "map/block_scale.h"
#include "tests/fixtures/fat_oracles.h"

namespace {

struct Opened {
  std::unique_ptr<FileSource> source;
  Geometry geometry;
  std::unique_ptr<VolumeSectorReader> reader;  // the volume's sectors; null when not opened
};

Opened Open(const std::string& kind) {
  Opened o;
  const std::string path = Fat32Volume(Fat32VolumeCache(), kind);
  std::string error;
  o.source = FileSource::Open(path, &error);
  std::vector<uint8_t> boot(512);
  if (o.source && o.source->ReadAt(0, boot)) {
    if (auto g = DecideGeometry(ReadBootSector(boot))) o.geometry = *g;
  }
  if (o.geometry.clusterCount != 0)
    o.reader = std::make_unique<VolumeSectorReader>(*o.source, 0, 0, o.geometry.bytesPerSector);
  return o;
}

// The volume `kind` with its FAT loaded into `table`; false, the benchmark skipped when the
// volume could not be made, when it cannot be had.
bool OpenLoaded(benchmark::State& state, const char* kind, Opened& o, AllocationTable& table) {
  o = Open(kind);
  if (!o.reader) {
    state.SkipWithError("volume missing (mkfs.fat and mtools are needed)");
    return false;
  }
  return table.Load(*o.reader, o.geometry);
}

void LoadTable(benchmark::State& state, const char* kind) {
  Opened o = Open(kind);
  if (!o.reader) {
    state.SkipWithError("volume missing (mkfs.fat and mtools are needed)");
    return;
  }
  for (auto _ : state) {
    AllocationTable table;
    benchmark::DoNotOptimize(table.Load(*o.reader, o.geometry));
  }
  state.counters["clusters"] = o.geometry.clusterCount;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          (int64_t{o.geometry.clusterCount} + 2) * 4);
}

void BM_LoadFat32TableCard(benchmark::State& state) {
  LoadTable(state, "card");
}
BENCHMARK(BM_LoadFat32TableCard)->Unit(benchmark::kMillisecond);

void BM_LoadFat32TableHuge(benchmark::State& state) {
  LoadTable(state, "huge");
}
BENCHMARK(BM_LoadFat32TableHuge)->Unit(benchmark::kMillisecond);

// The tree alone, as the map's start-up reads it: what the counts below add is theirs.
void BM_ReadFat32TreeCard(benchmark::State& state) {
  Opened o;
  AllocationTable table;
  if (!OpenLoaded(state, "card", o, table)) return;
  for (auto _ : state) {
    FileTree tree;
    benchmark::DoNotOptimize(tree.Read(*o.reader, o.geometry, table));
    state.counters["entries"] = static_cast<double>(tree.Size());
  }
}
BENCHMARK(BM_ReadFat32TreeCard)->Unit(benchmark::kMillisecond);

void BM_ReadFat32TreeAndCountCard(benchmark::State& state) {
  Opened o;
  AllocationTable table;
  if (!OpenLoaded(state, "card", o, table)) return;
  for (auto _ : state) {
    FileTree tree;
    benchmark::DoNotOptimize(tree.Read(*o.reader, o.geometry, table));
    const VolumeCounts counts = CountVolume(table, tree);
    benchmark::DoNotOptimize(counts.files);
    state.counters["entries"] = static_cast<double>(tree.Size());
  }
}
BENCHMARK(BM_ReadFat32TreeAndCountCard)->Unit(benchmark::kMillisecond);

void BM_LostClustersCard(benchmark::State& state) {
  Opened o;
  AllocationTable table;
  FileTree tree;
  if (!OpenLoaded(state, "card", o, table) || !tree.Read(*o.reader, o.geometry, table)) return;
  for (auto _ : state) {
    const ClusterSet lost = LostClusters(table, tree);
    benchmark::DoNotOptimize(lost.Count());
  }
}
BENCHMARK(BM_LostClustersCard)->Unit(benchmark::kMillisecond);

// One screen of blocks at the start k (a 640 x 480 screen at 1 x 1 pixels), every block's look
// worked out from the table: what a redraw of the map costs on top of the drawing.
void BlockLooks(benchmark::State& state, const char* kind) {
  Opened o;
  AllocationTable table;
  if (!OpenLoaded(state, kind, o, table)) return;
  const uint32_t last = table.LastCluster();
  const uint32_t k = StartClustersPerBlock(last, 636 * 480);
  for (auto _ : state) {
    uint64_t bad = 0;
    for (uint64_t first = 0; first <= last; first += k) {
      const BlockLook look = LookOfBlock(
          static_cast<uint32_t>(first), k, last, [&](uint32_t c) { return table.State(c); },
          [](uint32_t) { return true; });
      bad += look.state == ClusterState::Bad;
    }
    benchmark::DoNotOptimize(bad);
  }
  state.counters["k"] = k;
}

void BM_BlockLooksCard(benchmark::State& state) {
  BlockLooks(state, "card");
}
BENCHMARK(BM_BlockLooksCard)->Unit(benchmark::kMillisecond);

void BM_BlockLooksHuge(benchmark::State& state) {
  BlockLooks(state, "huge");
}
BENCHMARK(BM_BlockLooksHuge)->Unit(benchmark::kMillisecond);

}  // namespace
