#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/chain_facts.h"
#include "analysis/ownership.h"
#include "analysis/tree_walk.h"
#include "map/drive_tree.h"
#include "map/fat_table.h"
#include "pc/dos_services.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/fixture_drive.h"

namespace {

// A full FAT16 volume of 65,000 clusters of 512 bytes: 300 directories (12 in the root, 24 in
// each of those), 4,000 files of 1 to 28 clusters, a third of them written into the holes that
// deleting every third of the first files left and so fragmented.
struct FullVolume {
  DosServices dos;
  FatTable fat;
  FileTree tree;
  uint16_t freeCluster = 0;  // a cluster on no chain
  size_t files = 0;
  size_t fragmented = 0;

  FullVolume() {
    FatImage image = FatImage::WithClusters(65000);
    std::vector<bool> used(image.LastCluster() + 1, false);
    uint16_t next = 2;
    auto take = [&](uint32_t count) {
      std::vector<uint16_t> clusters;
      for (; clusters.size() < count; ++next) {
        if (!used[next]) {
          used[next] = true;
          clusters.push_back(next);
        }
      }
      return clusters;
    };
    std::vector<FatDir> dirs;
    for (int top = 0; top < 12; ++top) {
      dirs.push_back(image.MakeDir(FatImage::Root(), Numbered("DIR", top), take(4)));
    }
    for (int top = 0; top < 12; ++top) {
      for (int sub = 0; sub < 24; ++sub) {
        dirs.push_back(image.MakeDir(dirs[top], Numbered("SUB", sub), take(4)));
      }
    }
    uint32_t seed = 2024;
    auto size = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return 1 + (seed >> 16) % 27;
    };
    struct Written {
      size_t entryOffset;
      std::vector<uint16_t> clusters;
    };
    std::vector<Written> first;
    for (int i = 0; i < 4000; ++i) {
      std::vector<uint16_t> clusters = take(size());
      const size_t offset =
          image.MakeFile(dirs[i % dirs.size()], Numbered("F", i, ".DAT"), clusters);
      first.push_back({offset, std::move(clusters)});
    }
    for (size_t i = 0; i < first.size(); i += 3) {
      image.PokeByte(first[i].entryOffset, 0xE5);
      for (uint16_t c : first[i].clusters) {
        image.SetEntry(c, 0);
        used[c] = false;
      }
    }
    // Each new file fills one of the holes and needs one cluster more, which it finds after the
    // last of the first files.
    for (size_t i = 0; i < first.size(); i += 3) {
      std::vector<uint16_t> clusters = first[i].clusters;
      for (uint16_t c : clusters) used[c] = true;
      clusters.push_back(take(1).front());
      image.MakeFile(dirs[(i * 7) % dirs.size()], Numbered("G", i, ".DAT"), clusters);
    }
    files = first.size();
    for (uint32_t c = image.LastCluster(); c >= 2; --c) {
      if (!used[c]) {
        freeCluster = static_cast<uint16_t>(c);
        break;
      }
    }
    MountBytes(dos, 0, std::move(image).TakeBytes());
    if (!LoadFat(dos, 0, fat) || !ReadDriveTree(dos, 0, fat, tree)) return;
    const ChainFacts facts(fat.table, tree);
    WalkTree(tree, FileTree::kRoot, [&](uint32_t node) {
      if (!tree[node].IsDirectory() && facts.HasGaps(tree[node].startCluster)) ++fragmented;
    });
  }
};

FullVolume& Volume() {
  static FullVolume volume;
  return volume;
}

void BM_ReadWholeTree(benchmark::State& state) {
  FullVolume& volume = Volume();
  FileTree tree;
  for (auto _ : state) {
    if (!ReadDriveTree(volume.dos, 0, volume.fat, tree)) state.SkipWithError("tree not read");
    benchmark::DoNotOptimize(tree.Nodes().data());
  }
  state.counters["files"] = static_cast<double>(volume.files);
  state.counters["fragmented"] = static_cast<double>(volume.fragmented);
}
BENCHMARK(BM_ReadWholeTree)->Unit(benchmark::kMillisecond);

// A cluster on no chain: the search walks the whole tree and every chain in it.
void BM_FindOwnerOfClusterInNoChain(benchmark::State& state) {
  FullVolume& volume = Volume();
  for (auto _ : state) {
    const Owner owner = FindOwner(volume.fat.table, volume.tree, volume.freeCluster);
    if (owner.Found()) state.SkipWithError("the free cluster has an owner");
    benchmark::DoNotOptimize(owner);
  }
}
BENCHMARK(BM_FindOwnerOfClusterInNoChain)->Unit(benchmark::kMillisecond);

}  // namespace
