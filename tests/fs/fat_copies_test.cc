// The comparison of FAT copies on volumes in memory: entries that differ alone, in runs across
// the transfers' boundaries and across FAT12's straddled sectors, in every copy of three, and
// sectors one copy cannot give.

#include "fs/fat_copies.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Builds small FAT volumes as byte vectors, alters chosen entries and checks which runs
// CompareFatCopies reports and how many entries it counts as differing. A Volume starts with
// identical copies, a test then changes single entries through Set, and Runs hands the current
// bytes to a CopiesReader and collects the callback's runs. The expected values rest on the
// constructor's fill rule, so a change to that rule must be carried into the tests.
constexpr uint32_t kSector = 512;

// Copies of a FAT side by side after one reserved sector, read a sector at a time or many.
class CopiesReader : public SectorReader {
 public:
  explicit CopiesReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // One failing or out-of-range sector fails the whole transfer and leaves the buffer untouched,
  // so a caller that wants the good sectors near it must ask again for fewer.
  bool Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) override {
    for (uint32_t s = first; s < first + count; ++s)
      if (failing.contains(s) || (uint64_t{s} + 1) * kSector > bytes_.size()) return false;
    std::copy_n(bytes_.begin() + std::ptrdiff_t{first} * kSector, size_t{count} * kSector,
                buffer.begin());
    return true;
  }
  // Absolute sector numbers on the volume, counting the reserved sector, not numbers within a
  // copy.
  std::set<uint32_t> failing;

 private:
  std::vector<uint8_t> bytes_;
};

struct Volume {
  Geometry geometry;
  std::vector<uint8_t> bytes;

  Volume(FatType type, uint32_t clusters, uint32_t copies) {
    geometry.type = type;
    geometry.bytesPerSector = kSector;
    geometry.sectorsPerCluster = 1;
    geometry.reservedSectors = 1;
    geometry.fatCount = copies;
    geometry.clusterCount = clusters;
    // Clusters are numbered from 2, so the table holds two entries more than there are clusters:
    // 4000 clusters take 4002 entries, in FAT12 6003 bytes or 12 sectors.
    const uint64_t entries = uint64_t{clusters} + 2;
    const uint64_t fatBytes = type == FatType::Fat12   ? (entries * 3 + 1) / 2
                              : type == FatType::Fat16 ? entries * 2
                                                       : entries * 4;
    geometry.sectorsPerFat = static_cast<uint32_t>((fatBytes + kSector - 1) / kSector);
    bytes.assign((1 + size_t{copies} * geometry.sectorsPerFat) * kSector, 0);
    // Each value follows from its entry number, with every seventh entry free, so a run reported
    // with a neighbour's values would show.
    for (uint32_t copy = 0; copy < copies; ++copy)
      for (uint32_t c = 0; c < entries; ++c) Set(copy, c, c % 7 == 0 ? 0 : c + 1);
  }

  void Set(uint32_t copy, uint32_t cluster, uint32_t value) {
    const size_t base = (1 + size_t{copy} * geometry.sectorsPerFat) * kSector;
    switch (geometry.type) {
      case FatType::Fat12: {
        // Two entries share three bytes, and an entry may straddle sectors: entry 341 starts at
        // byte 341 * 3 / 2 = 511 and ends in byte 512.
        const size_t at = base + size_t{cluster} * 3 / 2;
        // Without the mask, higher bits of an even entry's value would spill into the half byte
        // that belongs to the next entry.
        value &= 0xFFF;
        if (cluster % 2 == 0) {
          bytes[at] = static_cast<uint8_t>(value);
          bytes[at + 1] = static_cast<uint8_t>((bytes[at + 1] & 0xF0) | value >> 8);
        } else {
          bytes[at] = static_cast<uint8_t>((bytes[at] & 0x0F) | (value & 0x0F) << 4);
          bytes[at + 1] = static_cast<uint8_t>(value >> 4);
        }
        break;
      }
      case FatType::Fat16:
        bytes[base + size_t{cluster} * 2] = static_cast<uint8_t>(value);
        bytes[base + size_t{cluster} * 2 + 1] = static_cast<uint8_t>(value >> 8);
        break;
      case FatType::Fat32:
      case FatType::ExFat:
        for (size_t i = 0; i < 4; ++i)
          bytes[base + size_t{cluster} * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
        break;
    }
  }

  // The reader copies the bytes on each call, so changes made by Set since the last call are seen;
  // the count is overwritten, not added to.
  std::vector<FatCopyRun> Runs(uint64_t* differing, const std::set<uint32_t>& failing = {}) {
    CopiesReader reader(bytes);
    reader.failing = failing;
    std::vector<FatCopyRun> runs;
    *differing =
        CompareFatCopies(reader, geometry, [&](const FatCopyRun& r) { runs.push_back(r); });
    return runs;
  }
};

TEST(FatCopiesTest, RunsWhereTheCopiesDifferWithEachCopysValue) {
  // FAT32 entries per transfer: the chunk's bytes over 4.
  const uint32_t chunkEntries = kFatCopyChunkBytes / 4;
  struct Case {
    const char* name;
    FatType type;
    uint32_t clusters;
    uint32_t first;  // entries first..first+count-1 of copy 2 made to differ
    uint32_t count;
  } cases[] = {
      {"FAT12, one entry", FatType::Fat12, 4000, 100, 1},
      {"FAT12, the entry across a sector boundary", FatType::Fat12, 4000, 341, 1},
      {"FAT12, a run over three sectors' boundaries", FatType::Fat12, 4000, 330, 700},
      {"FAT16, a run to the last entry", FatType::Fat16, 30000, 29990, 12},
      {"FAT32, a run across a transfer's end", FatType::Fat32, chunkEntries + 500, chunkEntries - 3,
       10},
      {"FAT32, every entry", FatType::Fat32, 5000, 0, 5002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Volume v(c.type, c.clusters, 2);
    uint64_t differing = 0;
    EXPECT_TRUE(v.Runs(&differing).empty());
    EXPECT_EQ(differing, 0u);
    // A value no entry of the copies holds.
    const uint32_t marked = c.type == FatType::Fat12 ? 0xFF7 : 0xFFF7;
    // Copy indices start at 0, so this changes the second copy.
    for (uint32_t e = c.first; e < c.first + c.count; ++e) v.Set(1, e, marked);
    const uint32_t original = c.first % 7 == 0 ? 0 : c.first + 1;
    const std::vector<FatCopyRun> runs = v.Runs(&differing);
    ASSERT_EQ(runs.size(), 1u);
    // A run carries the values of its first entry only: the entries after it hold other values in
    // the first copy, yet the run stays whole.
    EXPECT_EQ(runs[0], (FatCopyRun{c.first, c.count, {original, marked}}));
    EXPECT_EQ(differing, c.count);
  }
}

TEST(FatCopiesTest, ThreeCopiesEachDifferingSomewhere) {
  Volume v(FatType::Fat16, 5000, 3);
  v.Set(0, 10, 1);
  v.Set(1, 11, 2);
  v.Set(2, 12, 3);
  v.Set(2, 40, 4);
  uint64_t differing = 0;
  const std::vector<FatCopyRun> runs = v.Runs(&differing);
  // Entries 10 to 12 make one run although a different copy differs in each; its values are entry
  // 10's, where the fill gave 11.
  EXPECT_EQ(runs, (std::vector<FatCopyRun>{{10, 3, {1, 11, 11}}, {40, 1, {41, 41, 4}}}));
  EXPECT_EQ(differing, 4u);
}

TEST(FatCopiesTest, EntriesACopyCannotGiveAreNotCompared) {
  // FAT12: a failed sector costs its group of three, whose entries straddle no other sector.
  Volume v(FatType::Fat12, 4000, 2);
  const uint32_t copy2 = 1 + v.geometry.sectorsPerFat;
  // Entries 0, 500 and so on to 4000 are nine, none adjacent, so each is a run of its own.
  for (uint32_t e = 0; e < 4002; e += 500) v.Set(1, e, 0xFFF);
  uint64_t differing = 0;
  const std::vector<FatCopyRun> all = v.Runs(&differing);
  EXPECT_EQ(all.size(), 9u);
  // Sector 1 of copy 2 lies in the group of entries 0-1023: entries 0 and 500 and 1000 drop.
  const std::vector<FatCopyRun> some = v.Runs(&differing, {copy2 + 1});
  ASSERT_EQ(some.size(), 6u);
  EXPECT_EQ(some[0].firstCluster, 1500u);
  EXPECT_EQ(differing, 6u);
}

TEST(FatCopiesTest, OneCopyOrNoFatHasNothingToCompare) {
  Volume one(FatType::Fat16, 5000, 1);
  uint64_t differing = 0;
  EXPECT_TRUE(one.Runs(&differing).empty());
  Volume none(FatType::Fat16, 5000, 2);
  // The cluster count stays 5000, so an empty FAT has to be recognised by its sector count.
  none.geometry.sectorsPerFat = 0;
  EXPECT_TRUE(none.Runs(&differing).empty());
  EXPECT_EQ(differing, 0u);
}

}  // namespace
