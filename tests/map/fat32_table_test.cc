// LoadFat on FAT32 volumes laid out byte for byte: the drive the old allocation call calls
// invalid is read through the extended call, with 28-bit entries, no 16-bit cluster cap, the
// FAT copy the extended flags name when mirroring is off; damaged boot records are refused or
// loaded, each as the volume allows; and under a DOS older than 3.31, whose absolute read
// carries only 16-bit sector numbers, loading stays bounded and reads inside the volume.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fs/chain.h"
#include "fs/cluster_state.h"
#include "map/cluster_chain.h"
#include "map/disk_reader.h"
#include "map/fat_table.h"
#include "pc/dos_services.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fixture_drive.h"

namespace {

std::vector<uint8_t> Le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}
std::vector<uint8_t> Le16(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// The image's bytes through its FAT copies (LoadFat reads nothing after them).
std::vector<uint8_t> ThroughFats(const Fat32Image& image) {
  std::vector<uint8_t> bytes = image.Bytes();
  bytes.resize(image.FatOffset(2), 0);
  return bytes;
}

// A FAT32 image mounted as A: with its FAT loaded.
struct Loaded {
  explicit Loaded(std::vector<uint8_t> bytes, DosVersion version = {}) {
    dos.SetVersion(version);
    source = MountBytes(dos, 0, std::move(bytes));
    loaded = LoadFat(dos, 0, fat);
  }
  DosServices dos;
  std::shared_ptr<RecordingSource> source;
  FatTable fat;
  bool loaded = false;
};

TEST(Fat32TableTest, LoadsThroughTheExtendedCallWith28BitEntries) {
  // A FAT32 layout of only 5,000 clusters is FAT32 all the same: the layout decides.
  Fat32Image image(5000);
  struct Case {
    uint32_t stored;
    ClusterState state;
    uint32_t next;  // for a used cluster
  };
  const Case cases[] = {
      {0x00000000, ClusterState::Free, 0},          {0xF0000000, ClusterState::Free, 0},
      {0x00000003, ClusterState::Used, 3},          {0xF0001234, ClusterState::Used, 0x1234},
      {0x0FFFFFEF, ClusterState::Used, 0x0FFFFFEF}, {0x0FFFFFF0, ClusterState::Reserved, 0},
      {0xAFFFFFF6, ClusterState::Reserved, 0},      {0x0FFFFFF7, ClusterState::Bad, 0},
      {0xFFFFFFF7, ClusterState::Bad, 0},           {0x0FFFFFF8, ClusterState::LastInFile, 0},
      {0x3FFFFFFF, ClusterState::LastInFile, 0},
  };
  uint32_t cluster = 100;
  for (const Case& c : cases) image.SetEntry(cluster++, c.stored);
  image.SetEntry(5001, 0x0FFFFFFF);  // the last cluster's entry is read too

  Loaded l(ThroughFats(image));
  EXPECT_EQ(l.dos.GetAllocation(1).sectorsPerCluster, kInvalidDrive);
  ASSERT_TRUE(l.loaded);
  EXPECT_TRUE(l.fat.fat32);
  EXPECT_EQ(l.fat.lastCluster, 5001u);
  ASSERT_EQ(l.fat.table.Entries().size(), 5002u);
  for (uint32_t c = 0; c <= 5001; ++c) ASSERT_TRUE(l.fat.IsShown(c)) << c;
  cluster = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored));
    EXPECT_EQ(StateOf(l.fat, cluster), c.state);
    if (c.state == ClusterState::Used) {
      EXPECT_EQ(l.fat.GetEntry(cluster), c.next);
    }
    ++cluster;
  }
  EXPECT_EQ(StateOf(l.fat, 2), ClusterState::LastInFile);  // the root's one cluster
  EXPECT_EQ(StateOf(l.fat, 5001), ClusterState::LastInFile);
}

TEST(Fat32TableTest, MoreClustersThanFat16HoldsAreAllLoaded) {
  Fat32Image image(70000);
  image.Chain({3, 65535, 65536, 70001});
  Loaded l(ThroughFats(image));
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(l.fat.lastCluster, 70001u);
  EXPECT_EQ(l.fat.GetEntry(3), 65535u);
  EXPECT_EQ(l.fat.GetEntry(65535), 65536u);
  EXPECT_EQ(l.fat.GetEntry(65536), 70001u);
  EXPECT_EQ(StateOf(l.fat, 70001), ClusterState::LastInFile);
  EXPECT_EQ(FollowChain(l.fat.table, 3).size(), 4u);
}

TEST(Fat32TableTest, MirroringOffTakesTheCopyTheExtendedFlagsName) {
  struct Case {
    uint16_t flags;
    int copyRead;  // 0 first
  };
  // Bit 7 set: mirroring off, the low four bits name the active copy; clear: the first copy,
  // whatever the low bits say.
  for (const Case& c : {Case{0x0000, 0}, Case{0x0081, 1}, Case{0x0080, 0}, Case{0x0001, 0}}) {
    SCOPED_TRACE(c.flags);
    Fat32Image image(3000);
    image.SetEntry(10, 11, 0);
    image.SetEntry(11, 0x0FFFFFFF, 0);
    image.SetEntry(20, 0x0FFFFFF7, 1);
    image.SetEntry(10, 0, 1);
    image.PokeBoot(40, Le16(c.flags));
    Loaded l(ThroughFats(image));
    ASSERT_TRUE(l.loaded);
    EXPECT_EQ(StateOf(l.fat, 10), c.copyRead == 0 ? ClusterState::Used : ClusterState::Free);
    EXPECT_EQ(StateOf(l.fat, 20), c.copyRead == 0 ? ClusterState::Free : ClusterState::Bad);
    // Only the copy in charge is read.
    const uint64_t other = image.FatOffset(1 - c.copyRead);
    for (const RecordingSource::Read& r : l.source->Reads())
      EXPECT_FALSE(r.offset < other + 512 && r.offset + r.length > other) << "read at " << r.offset;
  }
}

TEST(Fat32TableTest, DamagedBootRecordsAreRefusedOrLoadedAsTheVolumeAllows) {
  struct Case {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    bool loads;
  };
  const Case cases[] = {
      // Without a FAT size in either field there is no FAT to find.
      {"no FAT size at all", 36, Le32(0), false},
      {"a FAT too short for its clusters", 36, Le32(10), false},
      {"no jump", 0, {0x00}, false},
      {"sector size 0", 11, Le16(0), false},
      {"sector size not a power of two", 11, Le16(500), false},
      {"sector size 8192", 11, Le16(8192), false},
      {"no sectors per cluster", 13, {0x00}, false},
      {"three sectors per cluster", 13, {0x03}, false},
      {"no reserved sectors", 14, Le16(0), false},
      {"no FAT copy", 16, {0x00}, false},
      {"no data area", 32, Le32(32 + 2 * 24), false},
      {"the active copy is not there", 40, Le16(0x0082), false},
      // The FAT is whole: the damage lies elsewhere, for the tree and the screens to meet.
      {"root cluster 0", 44, Le32(0), true},
      {"root cluster 1", 44, Le32(1), true},
      {"root cluster past the end", 44, Le32(3002), true},
      {"root cluster with its top bits set", 44, Le32(0xF0000002), true},
      {"FSInfo garbage", 48, Le16(0xFFFF), true},
      {"no backup boot sector", 50, Le16(0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fat32Image image(3000);
    image.Chain({5, 6, 7});
    image.PokeBoot(c.offset, c.bytes);
    Loaded l(ThroughFats(image));
    EXPECT_EQ(l.loaded, c.loads);
    if (!c.loads) {
      EXPECT_TRUE(l.fat.Empty());
      continue;
    }
    EXPECT_EQ(l.fat.lastCluster, 3001u);
    EXPECT_EQ(FollowChain(l.fat.table, 5).size(), 3u);
  }
}

TEST(Fat32TableTest, TheBootSectorDecidesWhenItsBackupDisagrees) {
  Fat32Image image(3000);
  image.Chain({5, 6});
  // The backup at sector 6 names another FAT copy and a larger FAT; the boot sector wins.
  std::vector<uint8_t> bytes = ThroughFats(image);
  const std::vector<uint8_t> flags = Le16(0x0081);
  std::copy(flags.begin(), flags.end(), bytes.begin() + 6 * 512 + 40);
  const std::vector<uint8_t> fatSize = Le32(4000);
  std::copy(fatSize.begin(), fatSize.end(), bytes.begin() + 6 * 512 + 36);
  Loaded l(std::move(bytes));
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(l.fat.lastCluster, 3001u);
  EXPECT_EQ(l.fat.GetEntry(5), 6u);
}

TEST(Fat32TableTest, ACutOrUnreadableFatLeavesOnlyItsOwnEntriesUnread) {
  Fat32Image image(70000);
  for (uint32_t c = 2; c <= 70001; ++c) image.SetEntry(c, 0x0FFFFFFF);
  // Cut inside the first copy: entries 0 to 128 * 300 - 1 are there.
  std::vector<uint8_t> bytes = image.Bytes();
  bytes.resize(image.FatOffset(0) + 300 * 512);
  Loaded cut(bytes);
  ASSERT_TRUE(cut.loaded);
  EXPECT_EQ(cut.fat.lastCluster, 70001u);
  EXPECT_TRUE(cut.fat.IsShown(128 * 300 - 1));
  EXPECT_EQ(StateOf(cut.fat, 128 * 300 - 1), ClusterState::LastInFile);
  EXPECT_FALSE(cut.fat.IsShown(128 * 300));
  EXPECT_FALSE(cut.fat.IsShown(70001));

  // A device that refuses one FAT sector: its 128 entries alone stay unread.
  DosServices dos;
  auto source = MountBytes(dos, 0, ThroughFats(image));
  const uint64_t refused = image.FatOffset(0) + 200 * 512;
  source->FailRange(refused, refused + 512);
  FatTable fat;
  ASSERT_TRUE(LoadFat(dos, 0, fat));
  for (uint32_t c = 2; c <= 70001; ++c) {
    const bool lost = c >= 200 * 128 && c < 201 * 128;
    ASSERT_EQ(fat.IsShown(c), !lost) << c;
    if (!lost) {
      ASSERT_EQ(StateOf(fat, c), ClusterState::LastInFile) << c;
    }
  }
}

TEST(Fat32TableTest, ADosOlderThan331HasNoFat32Drive) {
  // The second FAT copy is in charge and starts past sector 65,535, where the old form of the
  // absolute read, which carries 16-bit sector numbers, cannot reach: a FAT of 70,000 sectors
  // declared for 5,000 clusters. Such a DOS calls the drive invalid rather than have the
  // program read sector n mod 65,536 as the FAT.
  Fat32Image image(5000);
  constexpr uint32_t kFatSectors = 70000;
  const uint64_t total = 32 + 2ull * kFatSectors + 5000;
  image.PokeBoot(36, Le32(kFatSectors));
  image.PokeBoot(32, Le32(static_cast<uint32_t>(total)));
  image.PokeBoot(40, Le16(0x0081));
  std::vector<uint8_t> bytes = image.Bytes();
  bytes.resize((32 + 2ull * kFatSectors) * 512, 0);
  const uint64_t second = (32ull + kFatSectors) * 512;
  for (uint32_t c = 10; c < 20; ++c) {
    const std::vector<uint8_t> entry = Le32(c + 1 < 20 ? c + 1 : 0x0FFFFFFF);
    std::copy(entry.begin(), entry.end(), bytes.begin() + static_cast<ptrdiff_t>(second + 4 * c));
  }
  const std::vector<uint8_t> bad = Le32(0x0FFFFFF7);
  std::copy(bad.begin(), bad.end(), bytes.begin() + static_cast<ptrdiff_t>(second + 4 * 4000));

  // DOS 3.31 and later read the copy in charge.
  Loaded large(bytes, DosVersion{3, 31});
  ASSERT_TRUE(large.loaded);
  EXPECT_EQ(large.fat.lastCluster, 5001u);
  EXPECT_EQ(FollowChain(large.fat.table, 10).size(), 10u);
  EXPECT_EQ(StateOf(large.fat, 4000), ClusterState::Bad);

  // DOS 3.30 and 3.0: no FAT32 drive, nothing of the FAT read.
  for (const DosVersion version : {DosVersion{3, 30}, DosVersion{3, 0}}) {
    SCOPED_TRACE(std::to_string(version.major) + "." + std::to_string(version.minor));
    Loaded old(bytes, version);
    EXPECT_FALSE(old.loaded);
    EXPECT_TRUE(old.fat.Empty());
    for (const RecordingSource::Read& r : old.source->Reads()) EXPECT_LT(r.offset, 32u * 512);
  }
}

}  // namespace
