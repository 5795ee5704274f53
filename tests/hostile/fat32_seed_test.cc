// The fuzzer's FAT32 seeds: the input format describes them (wide offsets included), the core
// reads them as laid out, and the walk runs clean over them.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"
#include "fuzz/seed_volumes.h"
#include "fuzz/volume_input.h"
#include "fuzz/volume_walk.h"

namespace {

// Passes FAT32 seed images through the fuzzer's encoding and checks that what comes out reads as
// it was laid out. Seed bytes go through EncodeVolume and DecodeVolume to a sector source, which
// ReadWithCore turns into a CoreRead whose geometry, table and tree the tests then query. Its ok
// stays false until both the table and the tree have loaded. Further tests run the seeds through
// WalkVolume and hand a decoded allocation to SkewedDos.
struct CoreRead {
  Geometry geometry;
  AllocationTable table;
  FileTree tree;
  bool ok = false;
};

// The steps depend on each other: the geometry gives the reader its sector size, and the tree is
// read through the loaded table, so && skips the tree when the table fails. An early return leaves
// ok false.
CoreRead ReadWithCore(SectorSource& source) {
  CoreRead r;
  std::vector<uint8_t> boot(512);
  if (!source.ReadAt(0, boot)) return r;
  const std::optional<Geometry> g = DecideGeometry(ReadBootSector(boot));
  if (!g) return r;
  r.geometry = *g;
  VolumeSectorReader reader(source, 0, 0, g->bytesPerSector);
  r.ok = r.table.Load(reader, r.geometry) && r.tree.Read(reader, r.geometry, r.table);
  return r;
}

// Node 0 is left out. The set drops order and repeats, so callers can test only whether a path is
// present.
std::set<std::string> LongPaths(const FileTree& tree) {
  std::set<std::string> paths;
  for (uint32_t n = 1; n < tree.Size(); ++n) paths.insert(tree.LongPath(n));
  return paths;
}

TEST(Fat32SeedTest, InputsDescribeTheVolumesAndTheCoreReadsThem) {
  for (const char* name : {"fat32_small", "fat32_mirror_off", "fat32_damaged"}) {
    SCOPED_TRACE(name);
    const Fat32Image image = Fat32SeedImage(name);
    const VolumeInput input = DecodeVolume(EncodeVolume(image.Bytes(), 0));
    // As long as the boot sector declares, the laid-out bytes first and zeros after.
    const uint64_t declared = image.ClusterOffset(image.LastCluster() + 1);
    ASSERT_EQ(input.source->Size(), declared);
    // Sized to the laid-out bytes, so the comparison covers that prefix and not the zeros behind
    // it.
    std::vector<uint8_t> head(image.Bytes().size());
    ASSERT_TRUE(input.source->ReadAt(0, head));
    EXPECT_EQ(head, image.Bytes());

    const CoreRead core = ReadWithCore(*input.source);
    ASSERT_TRUE(core.ok);
    EXPECT_EQ(core.geometry.type, FatType::Fat32);
    EXPECT_EQ(core.table.LastCluster(), image.LastCluster());
    const std::set<std::string> paths = LongPaths(core.tree);
    EXPECT_TRUE(paths.count("Documents and Settings/Report for the year 2024.txt"));
    EXPECT_TRUE(paths.count("Documents and Settings/DEEP/empty.txt"));
  }
  // Mirroring off: the second FAT is read.
  const CoreRead mirror = ReadWithCore(
      *DecodeVolume(EncodeVolume(Fat32SeedImage("fat32_mirror_off").Bytes(), 0)).source);
  // activeFat counts from 0, so 1 is the second copy.
  EXPECT_EQ(mirror.geometry.activeFat, 1u);
  EXPECT_EQ(mirror.table.State(50), ClusterState::LastInFile);
  EXPECT_EQ(mirror.table.State(51), ClusterState::Free);

  // The damage: the root's loop ends, top bits are dropped, broken long names are not taken.
  const CoreRead damaged =
      ReadWithCore(*DecodeVolume(EncodeVolume(Fat32SeedImage("fat32_damaged").Bytes(), 0)).source);
  EXPECT_EQ(FollowChain(damaged.table, 2), (std::vector<uint32_t>{2, 60}));
  EXPECT_EQ(FollowChain(damaged.table, 3), (std::vector<uint32_t>{3, 4}));
  // FAT32 keeps an entry's value in its low 28 bits; 0 there means free, whatever the top four
  // bits hold.
  EXPECT_EQ(damaged.table.State(70), ClusterState::Free);
  const std::set<std::string> paths = LongPaths(damaged.tree);
  // With the long name rejected, the entry is still listed, under its short name.
  EXPECT_TRUE(paths.count("BADSUM.TXT"));
  EXPECT_TRUE(paths.count("ORDER.TXT"));
  EXPECT_FALSE(paths.count("GONE.TXT"));
}

TEST(Fat32SeedTest, WideOffsetsReachPast4GiB) {
  const VolumeInput input = DecodeVolume(Fat32CardInput());
  EXPECT_TRUE(input.WideOffsets());
  const Fat32Image image = Fat32SeedImage("fat32_card");
  const uint64_t far = image.ClusterOffset(image.LastCluster());
  // Guards the premise: an offset cut to 32 bits would wrap for this cluster.
  ASSERT_GT(far, uint64_t{1} << 32);
  ASSERT_EQ(input.source->Size(), image.ClusterOffset(image.LastCluster() + 1));
  const CoreRead core = ReadWithCore(*input.source);
  ASSERT_TRUE(core.ok);
  EXPECT_GT(core.table.LastCluster(), 1000000u);
  const std::set<std::string> paths = LongPaths(core.tree);
  EXPECT_TRUE(paths.count("FAR/FAR.TXT"));
}

TEST(Fat32SeedTest, TheWalkRunsCleanOverEverySeed) {
  for (const SeedVolume& seed : Fat32SeedVolumes()) {
    SCOPED_TRACE(seed.name);
    const WalkReport report = WalkVolume(seed.input);
    EXPECT_TRUE(report.located);
    EXPECT_EQ(report.problems, std::vector<std::string>());
  }
}

}  // namespace

namespace {

TEST(Fat32SeedTest, ASkewedDosGivesItsFiguresToTheExtendedServiceToo) {
  DosAllocation skewed;
  skewed.sectorsPerCluster = 8;
  skewed.bytesPerSector = 1024;
  skewed.clusters = 1234;
  // Size byte 128 keeps the declared size unscaled, as the factor is the byte over 128.
  const VolumeInput input = DecodeVolume(
      EncodeVolume(Fat32SeedImage("fat32_small").Bytes(), kControlSkewedDos, 128, skewed));
  // Built from the decoded allocation, not the local one, so the figures must also survive the
  // encoding.
  SkewedDos dos(input.skewedAllocation, input.source, 0, input.source->Size());
  const DosExtendedAllocation figures = dos.GetExtendedAllocation(1);
  EXPECT_TRUE(figures.valid);
  EXPECT_EQ(figures.sectorsPerCluster, 8u);
  EXPECT_EQ(figures.bytesPerSector, 1024u);
  EXPECT_EQ(figures.clusters, 1234u);
  EXPECT_FALSE(dos.GetExtendedAllocation(2).valid);  // B: has nothing
  // This value in sectorsPerCluster makes the whole answer invalid, even for the drive that
  // answered above.
  skewed.sectorsPerCluster = kInvalidDrive;
  SkewedDos invalid(skewed, input.source, 0, input.source->Size());
  EXPECT_FALSE(invalid.GetExtendedAllocation(1).valid);
}

}  // namespace
