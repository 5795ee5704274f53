#include "map/fat_table.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <random>
#include <set>

#include "fs/cluster_state.h"
#include "map/cluster_chain.h"
#include "map/disk_reader.h"
#include "pc/dos_services.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/run_states.h"

namespace {

// A FatImage mounted as drive A: and its FAT loaded.
struct LoadedFat {
  explicit LoadedFat(FatImage image, DosServices* services = nullptr)
      : dos(services ? services : &ownDos) {
    dos->Mount(0, std::make_shared<MemorySource>(std::move(image).TakeBytes()), 0, 0);
    loaded = LoadFat(*dos, 0, fat);
  }
  DosServices ownDos;
  DosServices* dos;
  FatTable fat;
  bool loaded = false;
};

// DOS services that refuse chosen sectors and count the reads of each.
class FlakyDos : public DosServices {
 public:
  uint16_t AbsoluteReadLarge(uint8_t drive, const SectorRequest& request) override {
    ++reads;
    sectorsRead += request.count;
    lastSector = std::max(lastSector, request.startSector + request.count - 1);
    for (uint32_t i = 0; i < request.count; ++i) {
      if (refused.count(request.startSector + i)) return kReadErrorDevice;
    }
    return DosServices::AbsoluteReadLarge(drive, request);
  }
  // The counts are plain: one read at a time.
  bool ReadsConcurrently(uint8_t) const override { return false; }
  std::set<uint32_t> refused;
  int reads = 0;
  uint32_t sectorsRead = 0;
  uint32_t lastSector = 0;
};

// DOS services whose allocation figures are given by the test, not by the boot sector.
class GivenAllocationDos : public DosServices {
 public:
  explicit GivenAllocationDos(DosAllocation allocation) : allocation_(allocation) {}
  DosAllocation GetAllocation(uint8_t dosDrive) override {
    return IsMounted(static_cast<uint8_t>(dosDrive - 1)) ? allocation_ : DosAllocation{};
  }

 private:
  DosAllocation allocation_;
};

// An entry as DOS shows it: the table's normalised value cut to 16 bits.
uint16_t Dos16(const FatTable& fat, uint32_t cluster) {
  return static_cast<uint16_t>(fat.GetEntry(cluster));
}

size_t FatOffset(const FatImage& image) {
  return size_t{image.FatStartSector()} * image.Geometry().bytesPerSector;
}

void ExpectShownExactlyThroughLast(const FatTable& fat) {
  ASSERT_EQ(fat.table.Entries().size(), size_t{fat.lastCluster} + 1);
  ASSERT_EQ(fat.shown.size(), fat.table.Entries().size());
  for (uint32_t c = 0; c <= fat.lastCluster; ++c) ASSERT_TRUE(fat.IsShown(c)) << c;
}

TEST(FatTableTest, Fat12ExampleBytes) {
  FatImage image;
  const uint8_t bytes[] = {0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00};
  image.Poke(FatOffset(image), bytes);
  LoadedFat l(std::move(image));
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(Dos16(l.fat, 0), 0xFFF0);
  EXPECT_EQ(Dos16(l.fat, 1), 0xFFFF);
  EXPECT_EQ(Dos16(l.fat, 2), 0x0003);
  EXPECT_EQ(Dos16(l.fat, 3), 0x0004);
}

TEST(FatTableTest, Fat12EntryZeroCarriesTheMediaByteAndEntryOneIsFFFFh) {
  FatImage image;
  image.SetEntry(0, 0x0F12);  // only the low byte counts
  image.SetEntry(1, 0x0123);
  LoadedFat l(std::move(image));
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(Dos16(l.fat, 0), 0xFF12);
  EXPECT_EQ(Dos16(l.fat, 1), 0xFFFF);
}

TEST(FatTableTest, Fat12ValuesAreWidenedAboveFF0h) {
  struct Case {
    uint16_t stored;
    uint16_t loaded;
  };
  const Case cases[] = {{0x000, 0x0000}, {0x001, 0x0001}, {0x123, 0x0123}, {0xFEF, 0x0FEF},
                        {0xFF0, 0x0FF0}, {0xFF1, 0xFFF1}, {0xFF6, 0xFFF6}, {0xFF7, 0xFFF7},
                        {0xFF8, 0xFFF8}, {0xFFF, 0xFFFF}};
  FatImage image;
  // Each value at an even and at an odd cluster number, which pack differently.
  uint16_t cluster = 100;
  for (const Case& c : cases) {
    image.SetEntry(cluster, c.stored);
    image.SetEntry(cluster + 1u, c.stored);
    cluster = static_cast<uint16_t>(cluster + 2);
  }
  LoadedFat l(std::move(image));
  ASSERT_TRUE(l.loaded);
  cluster = 100;
  for (const Case& c : cases) {
    EXPECT_EQ(Dos16(l.fat, cluster), c.loaded) << std::hex << c.stored << " even";
    EXPECT_EQ(Dos16(l.fat, static_cast<uint16_t>(cluster + 1)), c.loaded)
        << std::hex << c.stored << " odd";
    cluster = static_cast<uint16_t>(cluster + 2);
  }
}

TEST(FatTableTest, FatTypeFollowsDosClusterCountOnly) {
  // Each volume is laid out in the other type's form, so only the cluster count can tell the
  // loader which decoding to use.
  struct Case {
    uint32_t clusters;
    FatType layout;
    bool readAsFat12;
  };
  for (const Case& c : {Case{4086, FatType::Fat16, true}, Case{4087, FatType::Fat12, false}}) {
    FatImage image = FatImage::WithClusters(c.clusters, 1, c.layout);
    image.SetEntry(2, 0x0123);
    image.SetEntry(3, 0x0456);
    const size_t fat = FatOffset(image);
    std::vector<uint8_t> raw(image.Bytes().begin() + static_cast<ptrdiff_t>(fat),
                             image.Bytes().begin() + static_cast<ptrdiff_t>(fat) + 12);
    LoadedFat l(std::move(image));
    ASSERT_TRUE(l.loaded) << c.clusters;
    EXPECT_EQ(l.fat.lastCluster, c.clusters + 1);
    EXPECT_EQ(l.fat.table.Entries().size(), c.clusters + 2);
    for (uint16_t i = 2; i < 4; ++i) {
      uint16_t expected;
      if (c.readAsFat12) {
        const unsigned w = raw[3u * i / 2] | raw[3u * i / 2 + 1] << 8;
        expected = static_cast<uint16_t>(i % 2 ? w >> 4 : w & 0xFFF);
        if (expected > 0xFF0) expected |= 0xF000;
      } else {
        expected = static_cast<uint16_t>(raw[2u * i] | raw[2u * i + 1] << 8);
      }
      EXPECT_EQ(Dos16(l.fat, i), expected) << c.clusters << " entry " << i;
    }
    if (!c.readAsFat12) {
      EXPECT_EQ(Dos16(l.fat, 2), 0x4561);  // FAT12 bytes FF 23 61 45: word 2 is 61h 45h
    } else {
      EXPECT_EQ(Dos16(l.fat, 2), 0x03FF);  // FAT16 bytes FF FF 23 01: 12 bits at offset 3
    }
  }
}

TEST(FatTableTest, EntriesCoverClustersZeroToLastAndNoMore) {
  struct Case {
    uint32_t clusters;
  };
  for (const Case& c : {Case{125}, Case{126}, Case{1}, Case{253}, Case{254}}) {
    FatImage image = FatImage::WithClusters(c.clusters);
    for (uint32_t cluster = 2; cluster <= image.LastCluster(); ++cluster)
      image.SetEntry(cluster, 0xFFF);
    // Bytes after the last entry are not entries, even where they are not zero.
    const size_t after = FatOffset(image) + (3 * (image.LastCluster() + 1)) / 2 + 1;
    const std::vector<uint8_t> junk(64, 0xFF);
    image.Poke(after, junk);
    LoadedFat l(std::move(image));
    ASSERT_TRUE(l.loaded);
    EXPECT_EQ(l.fat.lastCluster, c.clusters + 1);
    ExpectShownExactlyThroughLast(l.fat);
    EXPECT_FALSE(l.fat.Holds(l.fat.lastCluster + 1)) << c.clusters;
  }
}

TEST(FatTableTest, ClearingShownKeepsTheEntry) {
  FatImage image;
  image.Chain({7, 9, 8});
  LoadedFat l(std::move(image));
  ASSERT_TRUE(l.loaded);
  l.fat.SetShown(9, false);
  EXPECT_FALSE(l.fat.IsShown(9));
  EXPECT_TRUE(l.fat.IsShown(8));
  EXPECT_EQ(Dos16(l.fat, 9), 8);
  l.fat.SetShown(9, true);
  EXPECT_TRUE(l.fat.IsShown(9));
  EXPECT_EQ(Dos16(l.fat, 9), 8);
}

TEST(FatTableTest, Fat16EntriesAsStoredFromTheFirstCopy) {
  FatImage image = FatImage::WithClusters(5000);
  image.SetEntry(0, 0x1234);
  image.SetEntry(1, 0xABCD);
  image.Chain({2, 4999, 3, 5001});
  image.SetEntry(4000, 0xFFF7);
  image.SetEntryInCopy(1, 4001, 0x0777);  // the second copy is never looked at
  LoadedFat l(std::move(image));
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(l.fat.lastCluster, 5001);
  EXPECT_EQ(Dos16(l.fat, 0), 0x1234);
  EXPECT_EQ(Dos16(l.fat, 1), 0xABCD);
  EXPECT_EQ(Dos16(l.fat, 2), 4999);
  EXPECT_EQ(Dos16(l.fat, 4999), 3);
  EXPECT_EQ(Dos16(l.fat, 3), 5001);
  EXPECT_EQ(Dos16(l.fat, 5001), 0xFFFF);
  // The table holds the values normalised, as every FAT width reads.
  EXPECT_EQ(l.fat.GetEntry(5001), 0x0FFFFFFFu);
  EXPECT_EQ(l.fat.GetEntry(4000), kBadCluster);
  EXPECT_EQ(Dos16(l.fat, 4000), 0xFFF7);
  EXPECT_EQ(Dos16(l.fat, 4001), 0);
  ExpectShownExactlyThroughLast(l.fat);
}

TEST(FatTableTest, LargestFat16VolumeFillsAll512Pages) {
  FatGeometry g;
  g.bytesPerSector = 128;
  g.rootEntries = 16;
  g.totalSectors = 1 + 2 * 1024 + 4 + 65524;
  FatImage image(g);
  ASSERT_EQ(image.ClusterCount(), 65524u);
  ASSERT_EQ(image.Type(), FatType::Fat16);
  for (uint32_t c = 2; c <= 65525; ++c)
    image.SetEntry(c, static_cast<uint16_t>(c == 65525 ? 0xFFF8 : (c * 7919u) % 65524u + 2u));
  std::vector<uint16_t> expected;
  for (uint32_t c = 0; c <= 65525; ++c) expected.push_back(image.GetEntry(c));

  FlakyDos dos;
  LoadedFat l(std::move(image), &dos);
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(l.fat.table.Entries().size(), 65526u);
  EXPECT_EQ(l.fat.lastCluster, 65525);
  for (uint32_t c = 0; c <= 65525; ++c)
    ASSERT_EQ(Dos16(l.fat, static_cast<uint16_t>(c)), expected[c]) << c;
  ExpectShownExactlyThroughLast(l.fat);
  // The boot sector, then the 1,024 FAT sectors (128 KB) in one transfer.
  EXPECT_EQ(dos.reads, 1 + 1);
  EXPECT_EQ(dos.sectorsRead, 1u + 1024u);
}

TEST(FatTableTest, Fat16ReadsOnlyTheSectorsThatHoldEntries) {
  FatGeometry g;
  g.sectorsPerFat = 64;  // room for 16,384 entries; 5,000 clusters need 20 sectors
  g.rootEntries = 512;
  g.totalSectors = 1 + 128 + 32 + 5000;
  FatImage image(g);
  ASSERT_EQ(image.ClusterCount(), 5000u);
  FlakyDos dos;
  LoadedFat l(std::move(image), &dos);
  ASSERT_TRUE(l.loaded);
  // The boot sector, then the 20 FAT sectors in one transfer, none past them.
  EXPECT_EQ(dos.reads, 1 + 1);
  EXPECT_EQ(dos.sectorsRead, 1u + 20u);
  EXPECT_EQ(dos.lastSector, 20u);
}

TEST(FatTableTest, UnreadableFat16SectorLeavesItsEntriesZeroAndTheRestInPlace) {
  FatImage image = FatImage::WithClusters(5000);
  for (uint32_t c = 2; c <= 5001; ++c) image.SetEntry(c, static_cast<uint16_t>(c + 1));
  FlakyDos dos;
  dos.refused = {image.FatStartSector() + 1};  // entries 256 to 511
  LoadedFat l(std::move(image), &dos);
  ASSERT_TRUE(l.loaded);
  for (uint32_t c = 2; c <= 5001; ++c) {
    const bool lost = c >= 256 && c < 512;
    ASSERT_EQ(Dos16(l.fat, static_cast<uint16_t>(c)), lost ? 0 : c + 1) << c;
    ASSERT_EQ(l.fat.IsShown(static_cast<uint16_t>(c)), !lost) << c;
  }
}

TEST(FatTableTest, NoReadableFatSectorStillEnds) {
  for (uint32_t clusters : {3000u, 30000u}) {
    FatImage image = FatImage::WithClusters(clusters);
    FlakyDos dos;
    for (uint32_t s = 1; s < 1000; ++s) dos.refused.insert(s);
    LoadedFat l(std::move(image), &dos);
    ASSERT_TRUE(l.loaded) << clusters;
    EXPECT_EQ(l.fat.lastCluster, clusters + 1);
    for (uint32_t c = 0; c < l.fat.table.Entries().size(); ++c) {
      ASSERT_EQ(Dos16(l.fat, static_cast<uint16_t>(c)), 0) << c;
      ASSERT_FALSE(l.fat.IsShown(static_cast<uint16_t>(c))) << c;
    }
  }
}

TEST(FatTableTest, TruncatedImages) {
  // FAT12: the one read of the FAT fails, so nothing is known; the table stays, empty.
  {
    FatImage image;
    image.Chain({2, 3});
    image.Resize(512 * 5);  // cut inside the first FAT copy
    LoadedFat l(std::move(image));
    ASSERT_TRUE(l.loaded);
    EXPECT_EQ(l.fat.lastCluster, 2848);
    EXPECT_EQ(Dos16(l.fat, 2), 0);
    EXPECT_FALSE(l.fat.IsShown(0));
    EXPECT_FALSE(l.fat.IsShown(2));
  }
  // FAT16: the sectors that are there are read.
  {
    FatImage image = FatImage::WithClusters(5000);
    for (uint32_t c = 2; c <= 5001; ++c) image.SetEntry(c, 0xFFFF);
    image.Resize(512 * (image.FatStartSector() + 3));
    LoadedFat l(std::move(image));
    ASSERT_TRUE(l.loaded);
    EXPECT_EQ(Dos16(l.fat, 767), 0xFFFF);
    EXPECT_TRUE(l.fat.IsShown(767));
    EXPECT_EQ(Dos16(l.fat, 768), 0);
    EXPECT_FALSE(l.fat.IsShown(768));
    EXPECT_FALSE(l.fat.IsShown(5001));
  }
  // Not even the boot sector.
  {
    FatImage image;
    image.Resize(100);
    LoadedFat l(std::move(image));
    EXPECT_FALSE(l.loaded);
    EXPECT_TRUE(l.fat.Empty());
  }
}

TEST(FatTableTest, Fat12CopyTooSmallForItsClusters) {
  FatGeometry g;
  g.sectorsPerFat = 1;  // 512 bytes hold entries 0 to 340
  FatImage image(g);
  ASSERT_EQ(image.ClusterCount(), 2880u - 1 - 2 - 14);
  for (uint32_t c = 2; c <= 340; ++c) image.SetEntry(c, 0xFF8);
  LoadedFat l(std::move(image));
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(l.fat.lastCluster, 2864);
  EXPECT_EQ(Dos16(l.fat, 340), 0xFFF8);
  EXPECT_TRUE(l.fat.IsShown(340));
  for (uint32_t c = 341; c <= 2864; ++c) {
    ASSERT_EQ(Dos16(l.fat, static_cast<uint16_t>(c)), 0) << c;
    ASSERT_FALSE(l.fat.IsShown(static_cast<uint16_t>(c))) << c;
  }
}

TEST(FatTableTest, Fat12CopyLargerThanItsClustersIsReadOnlyAsFarAsTheyGo) {
  FatGeometry g;
  g.sectorsPerFat = 4000;  // 2 MB declared for a few hundred entries
  g.totalSectors = 1 + 8000 + 14 + 300;
  FatImage image(g);
  ASSERT_EQ(image.ClusterCount(), 300u);
  image.Chain({2, 301});
  image.Resize(512 * 3);  // the image ends long before the declared FAT does
  FlakyDos dos;
  LoadedFat l(std::move(image), &dos);
  ASSERT_TRUE(l.loaded);
  EXPECT_EQ(Dos16(l.fat, 2), 301);
  EXPECT_EQ(Dos16(l.fat, 301), 0xFFFF);
  EXPECT_EQ(dos.reads, 2);
}

TEST(FatTableTest, UnusableDrivesLeaveNoPages) {
  struct Case {
    const char* name;
    size_t offset;
    uint16_t value;  // poked as a word
  };
  const Case cases[] = {
      {"no jump", boot_offset::kJump, 0x0000},
      {"error code in place of a jump", boot_offset::kJump, kReadErrorDevice},
      {"zero sector size", boot_offset::kBytesPerSector, 0},
      {"zero clusters per sector", boot_offset::kSectorsPerCluster, 0x0200},  // byte 13 = 0
      {"no FAT sectors", boot_offset::kSectorsPerFat, 0},
  };
  for (const Case& c : cases) {
    FatImage image;
    image.PokeWord(c.offset, c.value);
    DosServices dos;
    dos.Mount(0, std::make_shared<MemorySource>(std::move(image).TakeBytes()), 0, 0);
    FatTable fat;
    fat = FatTable::WithLastCluster(100);  // left from an earlier load
    EXPECT_FALSE(LoadFat(dos, 0, fat)) << c.name;
    EXPECT_TRUE(fat.Empty()) << c.name;
  }
  DosServices none;
  FatTable fat;
  EXPECT_FALSE(LoadFat(none, 3, fat));
  EXPECT_TRUE(fat.Empty());
}

TEST(FatTableTest, ZeroGeometryInABootRecordDosStillAccepts) {
  // A DOS whose figures do not come from the boot sector: the loader must not trust the
  // boot record's sizes to divide by or to bound its reads.
  for (size_t field : {boot_offset::kBytesPerSector, boot_offset::kSectorsPerFat}) {
    FatImage image;
    image.PokeWord(field, 0);
    GivenAllocationDos dos({1, 512, 2847});
    LoadedFat l(std::move(image), &dos);
    EXPECT_FALSE(l.loaded) << field;
    EXPECT_TRUE(l.fat.Empty()) << field;
  }
}

TEST(FatTableTest, ClusterCountsBeyondSixteenBitsStayBounded) {
  struct Case {
    uint16_t clusters;
    uint16_t lastCluster;
  };
  for (const Case& c : {Case{65524, 65525}, Case{65534, 65535}, Case{65535, 65535}}) {
    // A small FAT16 volume whose DOS claims many more clusters than its FAT holds.
    GivenAllocationDos dos({1, 512, c.clusters});
    FatImage image = FatImage::WithClusters(5000);
    image.Chain({2, 3, 4});
    const uint32_t fatSectors = image.Geometry().sectorsPerFat;
    LoadedFat l(std::move(image), &dos);
    ASSERT_TRUE(l.loaded) << c.clusters;
    EXPECT_EQ(l.fat.table.Entries().size(), size_t{c.lastCluster} + 1);
    EXPECT_EQ(l.fat.lastCluster, c.lastCluster);
    EXPECT_EQ(Dos16(l.fat, 3), 4);
    // Entries the FAT copy does not hold are not read from what follows it.
    const auto held = static_cast<uint16_t>(fatSectors * 256u);
    EXPECT_TRUE(l.fat.IsShown(static_cast<uint16_t>(held - 1)));
    EXPECT_FALSE(l.fat.IsShown(held));
    EXPECT_FALSE(l.fat.IsShown(65535));
  }
}

TEST(FatTableTest, ReleaseAndReload) {
  FatImage image;
  image.Chain({5, 6});
  LoadedFat l(std::move(image));
  ASSERT_TRUE(l.loaded);
  ReleaseFat(l.fat);
  EXPECT_TRUE(l.fat.Empty());
  ASSERT_TRUE(LoadFat(*l.dos, 0, l.fat));
  EXPECT_EQ(l.fat.table.Entries().size(), size_t{l.fat.lastCluster} + 1);
  EXPECT_EQ(Dos16(l.fat, 5), 6);
  const size_t held = l.fat.table.Entries().size();
  ASSERT_TRUE(LoadFat(*l.dos, 0, l.fat));  // loading again does not pile up entries
  EXPECT_EQ(l.fat.table.Entries().size(), held);
  EXPECT_EQ(l.fat.shown.size(), held);
}

// The map's table takes the core's over whole: its entries in the same storage, its run states,
// and the clusters it read as the ones shown; entries it lacks for DOS's count free and hidden.
TEST(FatTableTest, TakesTheCoresTableOverAndShowsWhatItRead) {
  std::vector<uint32_t> values(300);
  for (uint32_t c = 2; c < values.size(); ++c) values[c] = c % 5 == 0 ? 0 : kBadCluster;
  struct Case {
    const char* what;
    bool empty;           // the core's table is empty (its FAT could not be read)
    int64_t lastCluster;  // -1: the core's own
  };
  const Case cases[] = {
      {"its own last cluster", false, -1},       {"DOS's count, the same", false, 299},
      {"DOS's count, more", false, 400},         {"DOS's count, fewer", false, 100},
      {"an empty table, DOS's count", true, 50}, {"an empty table", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AllocationTable table = c.empty ? AllocationTable() : AllocationTable(values);
    const ClusterFlags read = c.empty ? ClusterFlags() : AllocationTable(values).TakeReadFlags();
    const uint32_t* storage = table.Entries().data();
    const FatTable fat = c.lastCluster < 0
                             ? FatTable(std::move(table))
                             : FatTable(std::move(table), static_cast<uint32_t>(c.lastCluster));
    const uint32_t last = c.lastCluster >= 0 ? static_cast<uint32_t>(c.lastCluster)
                          : c.empty          ? 0
                                             : 299;
    EXPECT_EQ(fat.lastCluster, last);
    if (c.empty && c.lastCluster < 0) {
      EXPECT_TRUE(fat.Empty());
      EXPECT_TRUE(fat.shown.empty());
      continue;
    }
    ASSERT_EQ(fat.table.Entries().size(), size_t{last} + 1);
    ASSERT_EQ(fat.shown.size(), size_t{last} + 1);
    if (last == 299) {
      EXPECT_EQ(fat.table.Entries().data(), storage);  // not copied
    }
    for (uint32_t n = 0; n <= last; ++n) {
      const bool held = !c.empty && n < values.size();
      ASSERT_EQ(fat.GetEntry(n), held ? values[n] : 0) << n;
      ASSERT_EQ(fat.IsShown(n), held && read[n]) << n;
    }
    EXPECT_EQ(KeptRunStates(fat.table), WorkedOutRunStates(fat.table.Entries()));
  }
}

TEST(FatTableTest, SetEntryShowsTheClusterAndKeepsTheRunStates) {
  FatTable loaded{AllocationTable(std::vector<uint32_t>(200, 0))};
  loaded.SetShown(70, false);
  loaded.SetEntry(70, kBadCluster);
  EXPECT_TRUE(loaded.IsShown(70));
  EXPECT_EQ(StateOf(loaded, 70), ClusterState::Bad);
  EXPECT_EQ(loaded.table.RunStates()[1], StatesOfValues(loaded.table.Entries().subspan(64, 64)));
  // A table made by hand: free and hidden, without run states, as the map's general loop takes it.
  FatTable made = FatTable::WithLastCluster(99);
  EXPECT_EQ(made.table.Entries().size(), 100u);
  EXPECT_TRUE(made.shown.NoneSet(0, 100));
  EXPECT_EQ(StateOf(made, 99), ClusterState::Free);
  made.SetEntry(3, 4);
  EXPECT_TRUE(made.IsShown(3));
  EXPECT_FALSE(made.IsShown(4));
  EXPECT_EQ(made.GetEntry(3), 4u);
  EXPECT_TRUE(made.table.RunStates().empty());
}

TEST(FatTableTest, LoadedTablesKeepTheirRunStatesWithDossFirstTwoEntries) {
  for (const uint32_t clusters : {300u, 5000u}) {
    SCOPED_TRACE(clusters);
    FatImage image = FatImage::WithClusters(clusters);
    image.Chain({2, 3, 4});
    image.SetEntry(100, 0xFF7);
    LoadedFat l(std::move(image));
    ASSERT_TRUE(l.loaded);
    EXPECT_EQ(KeptRunStates(l.fat.table), WorkedOutRunStates(l.fat.table.Entries()));
    EXPECT_EQ(Dos16(l.fat, 1), 0xFFFF);
  }
}

TEST(FatTableTest, DamagedBootSectorsLoadSafely) {
  // Random geometry fields, with DOS's figures taken from them or given apart from them: the
  // loader must end, stay within its buffers (the sanitizers watch) and keep to 65,536 entries.
  std::mt19937 random(6502);
  const uint16_t sizes[] = {0, 1, 2, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 0xFFFF};
  int loadedRounds = 0;
  for (int round = 0; round < 300; ++round) {
    FatImage image = FatImage::WithClusters(round % 2 ? 300 : 4100);
    image.PokeWord(boot_offset::kBytesPerSector, sizes[random() % std::size(sizes)]);
    image.PokeByte(boot_offset::kSectorsPerCluster, static_cast<uint8_t>(1u << (random() % 9)));
    image.PokeWord(boot_offset::kReservedSectors, static_cast<uint16_t>(random() % 40));
    image.PokeByte(boot_offset::kFatCount, static_cast<uint8_t>(random() % 4));
    image.PokeWord(boot_offset::kRootEntries, static_cast<uint16_t>(random() % 0x10000));
    image.PokeWord(boot_offset::kSectorsPerFat,
                   static_cast<uint16_t>(random() % 2 ? random() % 40 : random() % 0x10000));
    image.PokeWord(boot_offset::kTotalSectors, static_cast<uint16_t>(random() % 0x10000));
    if (random() % 4 == 0) image.Resize(random() % image.Bytes().size());

    const bool given = random() % 2 != 0;
    GivenAllocationDos givenDos({static_cast<uint8_t>(1u << (random() % 8)),
                                 sizes[random() % std::size(sizes)],
                                 static_cast<uint16_t>(random() % 0x10000)});
    DosServices ownDos;
    DosServices& dos = given ? givenDos : ownDos;
    dos.Mount(0, std::make_shared<MemorySource>(std::move(image).TakeBytes()), 0, 0);
    FatTable fat;
    const bool loaded = LoadFat(dos, 0, fat);
    ASSERT_LE(fat.table.Entries().size(), 0x10000u) << round;
    if (!loaded) {
      ASSERT_TRUE(fat.Empty()) << round;
      continue;
    }
    ++loadedRounds;
    ASSERT_TRUE(fat.Holds(fat.lastCluster)) << round;
    ASSERT_EQ(fat.table.Entries().size(), size_t{fat.lastCluster} + 1) << round;
    ASSERT_EQ(fat.shown.size(), fat.table.Entries().size()) << round;
  }
  // Both ways through the loader were taken.
  EXPECT_GT(loadedRounds, 20);
  EXPECT_LT(loadedRounds, 280);
}

}  // namespace
