// Loading a FAT into the table: FAT32 sectors read straight into the entries and normalised
// there, the last sector that reaches past the last cluster, failed sectors and a FAT copy that
// is shorter than its clusters; and the states of each run of entries worked out on the way.

#include "fs/allocation_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "fs/fat_codec.h"

namespace {

// A volume of bytes in memory, read in sectors, that fails the sectors it is told to and then
// leaves rubbish in the caller's buffer (whose contents a failed read leaves unknown).
class ScriptedReader : public SectorReader {
 public:
  ScriptedReader(std::vector<uint8_t> bytes, uint32_t sectorSize)
      : bytes_(std::move(bytes)), sectorSize_(sectorSize) {}
  bool Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) override {
    transfers.push_back({first, count});
    const uint64_t length = uint64_t{count} * sectorSize_;
    EXPECT_GE(buffer.size(), length) << "sector " << first;
    const uint64_t at = uint64_t{first} * sectorSize_;
    bool failed = at + length > bytes_.size() || buffer.size() < length;
    for (uint32_t s : failing) failed = failed || (s >= first && s < first + count);
    if (failed) {
      std::fill(buffer.begin(), buffer.begin() + std::min<uint64_t>(buffer.size(), length), 0xA5);
      return false;
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), length, buffer.begin());
    return true;
  }

  struct Transfer {
    uint32_t first;
    uint32_t count;
  };
  std::vector<Transfer> transfers;
  std::set<uint32_t> failing;

 private:
  std::vector<uint8_t> bytes_;
  uint32_t sectorSize_;
};

Geometry Fat32Geometry(uint32_t bytesPerSector, uint32_t reserved, uint32_t sectorsPerFat,
                       uint32_t clusterCount) {
  Geometry g;
  g.type = FatType::Fat32;
  g.bytesPerSector = bytesPerSector;
  g.sectorsPerCluster = 1;
  g.reservedSectors = reserved;
  g.fatCount = 1;
  g.sectorsPerFat = sectorsPerFat;
  g.rootCluster = 2;
  g.dataStart = reserved + sectorsPerFat;
  g.clusterCount = clusterCount;
  return g;
}

// Stored FAT32 words of every kind: next-cluster numbers, each special value, top bits set.
std::vector<uint32_t> StoredWords(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  const uint32_t specials[] = {0,          0x0FFFFFF0, 0x0FFFFFF6, 0x0FFFFFF7, 0x0FFFFFF8,
                               0x0FFFFFFF, 0xFFFFFFF7, 0xF0000000, 0x10000003};
  std::vector<uint32_t> words(count);
  for (uint32_t& w : words) {
    const auto pick = static_cast<uint32_t>(random() % 16);
    w = pick < std::size(specials) ? specials[pick] : static_cast<uint32_t>(random());
  }
  return words;
}

TEST(AllocationTableTest, Fat32IsReadInPlaceAsTheCodecDecodesIt) {
  struct Case {
    const char* what;
    uint32_t bytesPerSector;
    uint32_t reserved;
    uint32_t sectorsPerFat;
    uint32_t clusterCount;
    std::set<uint32_t> failing;  // sectors of the FAT, from 0
  };
  const Case cases[] = {
      {"entries fill whole sectors", 512, 32, 8, 1022, {}},
      {"the last sector reaches past the last cluster", 512, 32, 9, 1100, {}},
      {"a FAT copy shorter than its clusters", 512, 32, 4, 1100, {}},
      {"a failed sector read in place", 512, 32, 9, 1100, {2}},
      {"the failed last sector", 512, 32, 9, 1100, {8}},
      {"transfers of many chunks, sectors failing", 512, 1, 3000, 383000, {0, 700, 2999}},
      {"small sectors across a multiple of 65,536", 128, 65530, 40, 1200, {7}},
      {"a table of two entries", 4096, 8, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Geometry g = Fat32Geometry(c.bytesPerSector, c.reserved, c.sectorsPerFat, c.clusterCount);
    const uint32_t perSector = c.bytesPerSector / 4;
    const std::vector<uint32_t> words = StoredWords(size_t{c.sectorsPerFat} * perSector, 7);
    std::vector<uint8_t> bytes(size_t{c.reserved} * c.bytesPerSector);
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    ScriptedReader reader(bytes, c.bytesPerSector);
    for (uint32_t s : c.failing) reader.failing.insert(g.FatStart() + s);

    AllocationTable table;
    ASSERT_TRUE(table.Load(reader, g));
    ASSERT_EQ(table.LastCluster(), g.LastCluster());
    for (uint32_t n = 0; n <= table.LastCluster(); ++n) {
      const bool inFat = n < words.size();
      const bool failed = c.failing.count(n / perSector) != 0;
      ASSERT_EQ(table.WasRead(n), inFat && !failed) << n;
      ASSERT_EQ(table.Entry(n), inFat && !failed ? NormaliseEntry(FatType::Fat32, words[n]) : 0)
          << n;
    }
    // No transfer crosses a multiple of 65,536 sectors or reads past the FAT copy.
    for (const auto& t : reader.transfers) {
      EXPECT_EQ(t.first >> 16, (t.first + t.count - 1) >> 16) << t.first;
      EXPECT_LE(t.first + t.count, g.FatStart() + g.sectorsPerFat) << t.first;
    }
    const std::span<const uint32_t> entries = table.Entries();
    const std::span<const uint8_t> runs = table.RunStates();
    ASSERT_EQ(runs.size(), (entries.size() + 63) / 64);
    for (size_t r = 0; r < runs.size(); ++r) {
      const size_t first = r * AllocationTable::kRunEntries;
      ASSERT_EQ(runs[r], StatesOfValues(
                             entries.subspan(first, std::min<size_t>(64, entries.size() - first))))
          << "run " << r;
    }
  }
}

TEST(AllocationTableTest, ATableWhoseFatCannotBeReadHoldsOnlyZeros) {
  const Geometry g = Fat32Geometry(512, 32, 64, 8000);
  ScriptedReader reader(std::vector<uint8_t>(512 * 32, 0xFF), 512);  // the FAT lies past the end
  AllocationTable table;
  ASSERT_TRUE(table.Load(reader, g));
  ASSERT_EQ(table.Entries().size(), 8002u);
  EXPECT_TRUE(std::all_of(table.Entries().begin(), table.Entries().end(),
                          [](uint32_t e) { return e == 0; }));
  for (uint32_t n = 0; n <= table.LastCluster(); ++n) ASSERT_FALSE(table.WasRead(n)) << n;
  const uint8_t free = 1u << static_cast<unsigned>(ClusterState::Free);
  EXPECT_TRUE(std::all_of(table.RunStates().begin(), table.RunStates().end(),
                          [&](uint8_t s) { return s == free; }));
}

TEST(AllocationTableTest, TakeHandsOverEverythingAndLeavesTheTableEmpty) {
  const AllocationTable built(std::vector<uint32_t>{0x0FFFFFF8, 0x0FFFFFFF, 3, 0x0FFFFFFF, 0});
  AllocationTable table = built;
  AllocationTable::Parts parts = table.Take();
  EXPECT_TRUE(table.Empty());
  EXPECT_FALSE(table.WasRead(2));
  EXPECT_TRUE(table.RunStates().empty());
  EXPECT_EQ(std::vector<uint32_t>(parts.entries.begin(), parts.entries.end()),
            (std::vector<uint32_t>{0x0FFFFFF8, 0x0FFFFFFF, 3, 0x0FFFFFFF, 0}));
  EXPECT_EQ(parts.read, ClusterFlags(5, true));
  ASSERT_EQ(parts.runStates.size(), 1u);
  EXPECT_EQ(parts.runStates[0], built.RunStates()[0]);
}

// The program lends its FAT's entries to the core's table and takes them back: the same storage
// both ways, every entry read while lent, and read flags made only when the whole table is
// handed over.
TEST(AllocationTableTest, ALentTableKeepsTheCallersStorage) {
  TableEntries entries(100000, 0);
  entries[2] = 3;
  entries[3] = 0x0FFFFFFF;
  const uint32_t* storage = entries.data();
  AllocationTable lent(std::move(entries));
  EXPECT_EQ(lent.LastCluster(), 99999u);
  EXPECT_TRUE(lent.WasRead(0));
  EXPECT_TRUE(lent.WasRead(99999));
  EXPECT_FALSE(lent.WasRead(100000));
  EXPECT_EQ(lent.Next(2), 3u);
  EXPECT_TRUE(lent.RunStates().empty());
  TableEntries back = lent.TakeEntries();
  EXPECT_EQ(back.data(), storage);
  EXPECT_TRUE(lent.Empty());
  EXPECT_FALSE(lent.WasRead(0));

  AllocationTable whole(std::move(back));
  const AllocationTable::Parts parts = whole.Take();
  EXPECT_EQ(parts.entries.data(), storage);
  EXPECT_EQ(parts.read, ClusterFlags(100000, true));
}

TEST(ClusterStateTest, StatesOfValuesGathersEveryValuesState) {
  const uint32_t values[] = {0,          1,          2,          0x0FFFFFEF, 0x0FFFFFF0,
                             0x0FFFFFF6, 0x0FFFFFF7, 0x0FFFFFF8, 0x0FFFFFFF, 0x10000000,
                             0x7FFFFFFF, 0x80000000, 0xFFFFFFF7, 0xFFFFFFFF};
  for (uint32_t v : values) {
    EXPECT_EQ(StatesOfValues(std::span(&v, 1)), 1u << static_cast<unsigned>(StateOfValue(v)))
        << std::hex << v;
  }
  EXPECT_EQ(StatesOfValues({}), 0);
  uint8_t all = 0;
  for (uint32_t v : values)
    all |= static_cast<uint8_t>(1u << static_cast<unsigned>(StateOfValue(v)));
  EXPECT_EQ(StatesOfValues(values), all);
  EXPECT_EQ(all, 0x1F);
}

}  // namespace
