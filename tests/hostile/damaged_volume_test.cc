// Every damaged image of the catalogue, through every layer that reads or walks a volume.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "analysis/ownership.h"
#include "analysis/selection.h"
#include "fs/chain.h"
#include "fuzz/volume_input.h"
#include "fuzz/volume_walk.h"
#include "image/mbr.h"
#include "map/cluster_chain.h"
#include "map/drive_tree.h"
#include "map/fat_table.h"
#include "pc/dos_services.h"
#include "tests/hostile/damaged_volumes.h"

namespace {

// The program's FAT and tree of a mounted drive A:, and the questions the tests ask of them.
struct Loaded {
  FatTable fat;
  FileTree tree;

  bool Read(DosServices& dos) { return LoadFat(dos, 0, fat) && ReadDriveTree(dos, 0, fat, tree); }
  uint32_t Node(const char* path) const { return FindPath(tree, path); }
  uint32_t OwnerOf(uint32_t cluster) const { return FindOwner(fat.table, tree, cluster).node; }
  std::vector<uint32_t> ChainOf(uint32_t node) const {
    return FollowChain(fat.table, tree[node].startCluster);
  }
};

// A source that counts how often each byte range is read.
class CountingSource : public SectorSource {
 public:
  explicit CountingSource(std::shared_ptr<SectorSource> inner) : inner_(std::move(inner)) {}
  uint64_t Size() const override { return inner_->Size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    ++reads_[offset];
    bytesRead_ += buffer.size();
    return inner_->ReadAt(offset, buffer);
  }
  const std::map<uint64_t, int>& Reads() const { return reads_; }
  uint64_t BytesRead() const { return bytesRead_; }

 private:
  std::shared_ptr<SectorSource> inner_;
  std::map<uint64_t, int> reads_;
  uint64_t bytesRead_ = 0;
};

// The catalogue's volume mounted as A: the program's way, with its reads counted.
struct Mounted {
  std::shared_ptr<CountingSource> source;
  DosServices dos;
  VolumeExtent extent;
  bool located = false;
};

std::unique_ptr<Mounted> Mount(const DamagedVolume& volume) {
  auto mounted = std::make_unique<Mounted>();
  mounted->source = std::make_shared<CountingSource>(DecodeVolume(volume.input).source);
  std::string error;
  mounted->located = LocateVolume(*mounted->source, 0, &mounted->extent, &error);
  if (mounted->located) {
    mounted->dos.Mount(0, mounted->source, mounted->extent.offset, mounted->extent.length);
  }
  return mounted;
}

TEST(DamagedVolumeTest, EveryLayerKeepsItsWordOnEveryImage) {
  for (const DamagedVolume& volume : DamagedVolumes()) {
    SCOPED_TRACE(volume.name);
    const WalkReport report = WalkVolume(volume.input);
    EXPECT_EQ(report.problems, std::vector<std::string>());
    EXPECT_EQ(report.located, volume.outcome != Outcome::LauncherError);
    EXPECT_EQ(report.fatLoaded,
              volume.outcome == Outcome::Map || volume.outcome == Outcome::DirectoryError);
    EXPECT_EQ(report.treeRead, volume.outcome == Outcome::Map);
    if (report.fatLoaded) {
      EXPECT_EQ(report.lastCluster, volume.lastCluster);
    }
    if (report.treeRead && volume.files != kAnyCount) {
      EXPECT_EQ(report.files, volume.files);
    }
    if (report.treeRead && volume.directories != kAnyCount) {
      EXPECT_EQ(report.directories, volume.directories);
    }
    // The program itself on the same volume, the skewed DOS ones included.
    std::vector<uint8_t> program = volume.input;
    program[0] |= kControlWholeProgram;
    EXPECT_EQ(WalkVolume(program).problems, std::vector<std::string>());
  }
}

// Reading the FAT and the tree reads no byte of the volume twice but the boot sector, which
// each of the launcher, the mount, the FAT loader and the tree reader reads once: the work is
// bounded by the volume, whatever its chains and directories say.
TEST(DamagedVolumeTest, ReadingTakesEachSectorOnce) {
  for (const DamagedVolume& volume : DamagedVolumes()) {
    if (!volume.wholeProgram || volume.outcome == Outcome::LauncherError) continue;
    SCOPED_TRACE(volume.name);
    auto mounted = Mount(volume);
    ASSERT_TRUE(mounted->located);
    FatTable fat;
    if (LoadFat(mounted->dos, 0, fat)) {
      FileTree tree;
      static_cast<void>(ReadDriveTree(mounted->dos, 0, fat, tree));
    }
    for (const auto& [offset, count] : mounted->source->Reads()) {
      const int allowed = offset == mounted->extent.offset || offset == 0 ? 4 : 1;
      EXPECT_LE(count, allowed) << "offset " << offset;
    }
    EXPECT_LE(mounted->source->BytesRead(), mounted->extent.length + 4 * 4096);
  }
}

// Where a chain runs into a loop, off the table or into cluster 0 or 1, the chain stops there
// and every cluster of it is found as its file's.
TEST(DamagedVolumeTest, OwnersOfBrokenChains) {
  struct Case {
    const char* volume;
    const char* path;
    std::vector<uint16_t> chain;
  };
  const Case cases[] = {
      {"chain_loops", "\\loop.dat", {2, 3, 4}},
      {"chain_loops", "\\self.dat", {10}},
      {"chain_loops", "\\tail.dat", {30, 31, 32}},
      {"chain_loops", "\\RING", {20, 21}},
      {"chains_off_the_table", "\\tozero.dat", {30, 31}},
      {"chains_off_the_table", "\\toone.dat", {32, 33}},
      {"chains_off_the_table", "\\past.dat", {34, 35}},
      {"chains_off_the_table", "\\start0.dat", {}},
      {"chains_off_the_table", "\\start1.dat", {}},
      {"chains_off_the_table", "\\pastend.dat", {}},
      {"chains_off_the_table", "\\DIRPAST", {}},
  };
  const std::vector<DamagedVolume> volumes = DamagedVolumes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto volume = std::find_if(volumes.begin(), volumes.end(),
                                     [&](const DamagedVolume& v) { return v.name == c.volume; });
    ASSERT_NE(volume, volumes.end());
    auto mounted = Mount(*volume);
    Loaded v;
    ASSERT_TRUE(v.Read(mounted->dos));
    const uint32_t entry = v.Node(c.path);
    ASSERT_NE(entry, kNoNode);
    std::vector<uint16_t> clusters;
    for (uint32_t cluster : v.ChainOf(entry)) clusters.push_back(static_cast<uint16_t>(cluster));
    EXPECT_EQ(clusters, c.chain);
    for (uint16_t cluster : c.chain) EXPECT_EQ(v.OwnerOf(cluster), entry) << cluster;
  }
}

// A directory that holds entries for itself and its ancestors is read once: those entries are
// directories with empty lists, and the tree ends.
TEST(DamagedVolumeTest, DirectoriesHoldingTheirAncestorsEndTheTree) {
  auto mounted = Mount(damaged::DirectoryHoldsItsAncestors());
  Loaded v;
  ASSERT_TRUE(v.Read(mounted->dos));
  const uint32_t c = v.Node("\\A\\B\\C");
  ASSERT_NE(c, kNoNode);
  ASSERT_TRUE(v.tree[c].IsDirectory());
  ASSERT_EQ(v.tree[c].childCount, 5u);
  for (const char* up :
       {"\\A\\B\\C\\UPA", "\\A\\B\\C\\UPB", "\\A\\B\\C\\UPC", "\\A\\B\\C\\UPROOT"}) {
    const uint32_t entry = v.Node(up);
    ASSERT_NE(entry, kNoNode) << up;
    ASSERT_TRUE(v.tree[entry].IsDirectory()) << up;
    EXPECT_EQ(v.tree[entry].childCount, 0u) << up;
  }
  // The clusters belong to the directories met first, depth first: A before its UPA.
  EXPECT_EQ(v.OwnerOf(20), v.Node("\\A"));
  EXPECT_EQ(v.OwnerOf(22), c);
  EXPECT_EQ(v.OwnerOf(23), v.Node("\\A\\B\\C\\F.TXT"));
}

// Directories cross-linked with each other and with a file: each cluster is read as a
// directory once, the first directory to reach it gets its entries, and a file's clusters read
// as a directory give whatever entries their bytes make, all of them bounded.
TEST(DamagedVolumeTest, CrossLinkedDirectoriesShareTheirClustersOnce) {
  auto mounted = Mount(damaged::CrossLinkedDirectories());
  Loaded v;
  ASSERT_TRUE(v.Read(mounted->dos));
  const uint32_t x = v.Node("\\X");
  const uint32_t y = v.Node("\\Y");
  const uint32_t z = v.Node("\\Z");
  ASSERT_TRUE(x != kNoNode && y != kNoNode && z != kNoNode);
  EXPECT_EQ(v.tree[x].childCount, 1u);
  EXPECT_EQ(v.tree[y].childCount, 0u);
  EXPECT_NE(v.Node("\\Z\\Z1.TXT"), kNoNode);
  EXPECT_EQ(v.OwnerOf(51), x);  // X's chain before Z's, which runs into it
  // W's chain runs into TEXT.TXT: W owns those clusters, as it is met first.
  const uint32_t w = v.Node("\\W");
  ASSERT_NE(w, kNoNode);
  EXPECT_EQ(v.OwnerOf(80), w);
  EXPECT_GT(v.tree[w].childCount, 0u);  // the text's bytes taken as entries
}

}  // namespace
