/*
 * Times the map's highlight keys, file-specification marking and owner search on two FAT16 volumes
 * built in memory, one nearly full and one damaged. The builders lay out the bytes, BenchMachine
 * mounts them and reads the FAT and the tree, and the benchmarks run the map's code on that state.
 * Each machine is built on first use, outside the timed loop, and then shared, so what one
 * benchmark leaves in the state the next one finds.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/ownership.h"
#include "display/headless_driver.h"
#include "map/cluster_chain.h"
#include "map/cluster_query.h"
#include "map/drive_tree.h"
#include "map/fat_table.h"
#include "map/highlight.h"
#include "map/keyboard.h"
#include "map/map_view.h"
#include "map/viewer_state.h"
#include "pc/bios_keyboard.h"
#include "pc/clock.h"
#include "pc/dos_services.h"
#include "pc/graphics.h"
#include "pc/key_script.h"
#include "pc/text_console.h"
#include "pc/video.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/fixture_drive.h"

namespace {

// The largest FAT16 volume of 512-byte clusters, nearly full: 64 directories in the root, each
// holding 6 subdirectories of 16 files and 16 files of its own, 7,168 files of 1 to 15
// clusters in all. Every fifth file is fragmented, every fifteenth backwards; 40 clusters are
// lost and a few bad.
struct FullVolume {
  std::vector<uint8_t> bytes;
  uint16_t lostCluster = 0;
};

// Clusters are handed out in rising order through next, so a file is in one piece unless the code
// below reorders it. The fixed seed gives the same volume on each run, which keeps timings
// comparable.
FullVolume BuildFullVolume() {
  FatImage image = FatImage::WithClusters(65524, 1, FatType::Fat16);
  const uint32_t last = image.LastCluster();
  uint32_t next = 2;
  uint32_t seed = 99;
  auto random = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 16) & 0x7FFF) % bound;
  };
  // Gives fewer clusters than asked for, or none, once the volume's last cluster is handed out.
  auto take = [&](uint32_t count) {
    std::vector<uint16_t> clusters;
    for (uint32_t i = 0; i < count && next <= last; ++i)
      clusters.push_back(static_cast<uint16_t>(next++));
    return clusters;
  };
  uint32_t fileNumber = 0;
  auto addFiles = [&](const FatDir& dir, int count) {
    for (int f = 0; f < count; ++f, ++fileNumber) {
      std::vector<uint16_t> clusters = take(1 + random(15));
      if (clusters.empty()) return;
      // Clusters 10, 11, 12, 13 become 10, 12, 11, 13. With only two clusters the file falls to
      // the next branch, as a multiple of 15 is one of 5 too, and gets a gap instead.
      if (fileNumber % 15 == 0 && clusters.size() > 2) {
        std::swap(clusters[1], clusters[2]);  // steps backwards
      } else if (fileNumber % 5 == 0 && clusters.size() > 1) {
        // With 10, 11 and 12 taken, next is 13: the chain becomes 10, 11, 13 and no file gets 12.
        clusters.back() = static_cast<uint16_t>(next++);  // skips a cluster, left lost or free
      }
      image.MakeFile(dir, "F" + std::to_string(f) + ".DAT", clusters);
    }
  };
  const FatDir root = FatImage::Root();
  for (int d = 0; d < 64; ++d) {
    const FatDir top = image.MakeDir(root, "TOP" + std::to_string(d), take(2));
    for (int s = 0; s < 6; ++s) {
      const FatDir sub = image.MakeDir(top, "SUB" + std::to_string(s), take(2));
      addFiles(sub, 16);
    }
    addFiles(top, 16);
  }
  FullVolume volume;
  // Lost clusters at the end, and some bad ones.
  for (uint32_t i = 0; i < 40 && next <= last; ++i) {
    if (volume.lostCluster == 0) volume.lostCluster = static_cast<uint16_t>(next);
    // A chain of one cluster that no directory entry points to: in use, yet owned by nothing.
    image.Chain({static_cast<uint16_t>(next++)});
  }
  for (uint32_t i = 0; i < 8 && next <= last; ++i) image.SetEntry(next++, image.BadCluster());
  volume.bytes = image.Bytes();
  return volume;
}

const FullVolume& Volume() {
  static const FullVolume volume = BuildFullVolume();
  return volume;
}

// A damaged FAT16 volume of 1,048,286 directory entries that all share one chain: one
// directory of 65,518 one-sector clusters whose every entry is a subdirectory starting at the
// directory's own first cluster, as a volume broken into a loop of itself might read.
std::vector<uint8_t> BuildSharedChainVolume() {
  FatImage image = FatImage::WithClusters(65524, 1, FatType::Fat16);
  std::vector<uint16_t> clusters;
  for (uint32_t c = 2; c < 2 + 65518u; ++c) clusters.push_back(static_cast<uint16_t>(c));
  const FatDir dir = image.MakeDir(FatImage::Root(), "MANY", clusters);
  // Slots 0 and 1 stay as MakeDir left them. A 512-byte cluster holds 16 entries of 32 bytes, so
  // 65,518 clusters give 1,048,288 slots, of which 1,048,286 are filled here.
  for (size_t slot = 2; slot < image.SlotsOf(dir); ++slot) {
    char name[16];
    std::snprintf(name, sizeof name, "D%07u", static_cast<unsigned>(slot));
    image.SetEntryAt(dir, slot, NamedEntry(name, kAttrDirectory, 2));
  }
  return image.Bytes();
}

// The program's machine over a volume, in graphics mode on the off-screen driver.
struct BenchMachine {
  explicit BenchMachine(const std::vector<uint8_t>& bytes = Volume().bytes)
      : video(&driver, GraphicsMode{}, &out, &err),
        console(video.console()),
        graphics(video.graphics()),
        bios(driver, clock, nullptr),
        keyboard(bios, clock) {
    int driverNumber = kDetect;
    int mode = 0;
    graphics.InitGraph(&driverNumber, &mode, "");
    keyboard.InitKeyboard();
    MountBytes(dos, 0, bytes);
    // Reading the tree needs the loaded FAT, so the order matters; when the FAT fails, the tree is
    // not tried and loaded is false.
    loaded = LoadFat(dos, 0, state.fat) && ReadDriveTree(dos, 0, state.fat, state.tree);
  }

  // Members are built in the order declared here: video takes the addresses of out, err and
  // driver, console and graphics are references got from video, and keyboard needs bios and clock.
  // machine refers to four of them and so comes after them.
  std::ostringstream out;
  std::ostringstream err;
  DosServices dos;
  ViewerState state;
  HeadlessDriver driver;
  Video video;
  TextConsole& console;
  Graphics& graphics;
  VirtualClock clock;
  BiosKeyboard bios;
  Keyboard keyboard;
  Machine machine{dos, graphics, console, keyboard};
  bool loaded = false;
};

BenchMachine& Machine0() {
  static BenchMachine rig;
  return rig;
}

BenchMachine& SharedChainMachine() {
  static BenchMachine rig(BuildSharedChainVolume());
  return rig;
}

size_t ShownCount(const FatTable& fat) {
  size_t count = 0;
  // n is 32 bits wide, so that the loop would end even with a last cluster of 65,535.
  for (uint32_t n = 0; n <= fat.lastCluster; ++n) count += fat.IsShown(static_cast<uint16_t>(n));
  return count;
}

// Called after the timed loop, so that the counting is not measured. A changed count tells that a
// benchmark no longer highlights the same clusters.
void Report(benchmark::State& state, const BenchMachine& rig) {
  state.counters["shown"] = static_cast<double>(ShownCount(rig.state.fat));
}

void BM_HighlightByAttributeD(benchmark::State& state) {
  BenchMachine& rig = Machine0();
  // An error set before the loop leaves it no iterations, so nothing is timed on a volume that was
  // not read.
  if (!rig.loaded) state.SkipWithError("volume not read");
  for (auto _ : state) ShowByKey(rig.machine, rig.state, ShowKey::Directories);
  Report(state, rig);
}
BENCHMARK(BM_HighlightByAttributeD)->Unit(benchmark::kMillisecond);

void BM_HighlightFragmentedG(benchmark::State& state) {
  BenchMachine& rig = Machine0();
  if (!rig.loaded) state.SkipWithError("volume not read");
  for (auto _ : state) ShowByKey(rig.machine, rig.state, ShowKey::Gaps);
  Report(state, rig);
}
BENCHMARK(BM_HighlightFragmentedG)->Unit(benchmark::kMillisecond);

void BM_HighlightFragmentedR(benchmark::State& state) {
  BenchMachine& rig = Machine0();
  if (!rig.loaded) state.SkipWithError("volume not read");
  for (auto _ : state) ShowByKey(rig.machine, rig.state, ShowKey::Reverse);
  Report(state, rig);
}
BENCHMARK(BM_HighlightFragmentedR)->Unit(benchmark::kMillisecond);

void BM_HighlightLost(benchmark::State& state) {
  BenchMachine& rig = Machine0();
  if (!rig.loaded) state.SkipWithError("volume not read");
  for (auto _ : state) ShowByKey(rig.machine, rig.state, ShowKey::Lost);
  Report(state, rig);
}
BENCHMARK(BM_HighlightLost)->Unit(benchmark::kMillisecond);

// L and D on the million entries that share one chain.
void BM_HighlightLostSharedChain(benchmark::State& state) {
  BenchMachine& rig = SharedChainMachine();
  if (!rig.loaded) state.SkipWithError("volume not read");
  for (auto _ : state) ShowByKey(rig.machine, rig.state, ShowKey::Lost);
  Report(state, rig);
}
BENCHMARK(BM_HighlightLostSharedChain)->Unit(benchmark::kMillisecond);

void BM_HighlightDirectoriesSharedChain(benchmark::State& state) {
  BenchMachine& rig = SharedChainMachine();
  if (!rig.loaded) state.SkipWithError("volume not read");
  for (auto _ : state) ShowByKey(rig.machine, rig.state, ShowKey::Directories);
  Report(state, rig);
}
BENCHMARK(BM_HighlightDirectoriesSharedChain)->Unit(benchmark::kMillisecond);

void BM_MarkSpecifiedFilesAllSubdirs(benchmark::State& state) {
  BenchMachine& rig = Machine0();
  if (!rig.loaded) state.SkipWithError("volume not read");
  // The root holds only the TOP directories, so without the subdirectories *.DAT would match
  // nothing. The flag is put back after the loop because other benchmarks use the same machine.
  rig.state.searchSubdirs = true;
  for (auto _ : state) {
    // Set again in each round, so that each starts from the same text whatever the call leaves in
    // it.
    rig.state.fileSpec = "A:\\*.DAT";
    MarkSpecifiedFiles(rig.state);
  }
  rig.state.searchSubdirs = false;
  Report(state, rig);
}
BENCHMARK(BM_MarkSpecifiedFilesAllSubdirs)->Unit(benchmark::kMillisecond);

// The slowest owner search: a lost cluster, which no chain holds, so every chain is built.
void BM_FindOwnerOfALostCluster(benchmark::State& state) {
  BenchMachine& rig = Machine0();
  if (!rig.loaded) state.SkipWithError("volume not read");
  const uint16_t lost = Volume().lostCluster;
  for (auto _ : state) {
    const Owner owner = FindOwner(rig.state.fat.table, rig.state.tree, lost);
    benchmark::DoNotOptimize(owner);
    if (owner.Found()) state.SkipWithError("the lost cluster has an owner");
  }
}
BENCHMARK(BM_FindOwnerOfALostCluster)->Unit(benchmark::kMillisecond);

// The whole query of that cluster, "Searching..." box included, closed by Esc at once.
void BM_QueryLostCluster(benchmark::State& state) {
  BenchMachine& rig = Machine0();
  if (!rig.loaded) state.SkipWithError("volume not read");
  MarkAll(rig.state.fat, true);
  MapView view;
  // Drawn before the box is placed, since placing it needs the view's number of columns.
  DrawMap(rig.graphics, rig.state.fat, false, view, true);
  const uint32_t offset = Volume().lostCluster;
  // Splits the cluster number into the start of its row and its column there. With 636 columns,
  // cluster 60,000 would give 59,784 and 216, which add up to it again.
  view.firstCluster = static_cast<uint16_t>(offset - offset % static_cast<uint32_t>(view.columns));
  view.boxX = static_cast<uint16_t>(offset % static_cast<uint32_t>(view.columns));
  std::vector<KeyScriptItem> esc;
  std::string error;
  ParseKeyScript("Esc", &esc, &error);
  for (auto _ : state) {
    // The Esc that closes one query is used up, so each round needs the script anew.
    rig.bios.SetScript(esc);
    QueryBoxedCluster(rig.machine, rig.state, view);
  }
}
BENCHMARK(BM_QueryLostCluster)->Unit(benchmark::kMillisecond);

}  // namespace
