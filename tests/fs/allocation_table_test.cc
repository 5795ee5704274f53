// Loading a FAT into the table: FAT32 sectors read straight into the entries and normalised
// there, the last sector that reaches past the last cluster, failed sectors and a FAT copy that
// is shorter than its clusters; and the states of each run of entries worked out on the way.

#include "fs/allocation_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "fs/fat_codec.h"
#include "fs/fat_on_demand.h"
#include "host/processors.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/run_states.h"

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

// A bare FAT32 layout of stored words, read through a ScriptedReader that fails the sectors
// of the FAT it is told to.
struct Fat32Case {
  const char* what;
  uint32_t bytesPerSector;
  uint32_t reserved;
  uint32_t sectorsPerFat;
  uint32_t clusterCount;
  std::set<uint32_t> failing;  // sectors of the FAT, from 0
};

struct Fat32Layout {
  Geometry g;
  std::vector<uint32_t> words;
  ScriptedReader reader;
};

Fat32Layout LayOut(const Fat32Case& c, uint32_t seed) {
  const Geometry g = Fat32Geometry(c.bytesPerSector, c.reserved, c.sectorsPerFat, c.clusterCount);
  std::vector<uint32_t> words = StoredWords(size_t{c.sectorsPerFat} * (c.bytesPerSector / 4), seed);
  std::vector<uint8_t> bytes(size_t{c.reserved} * c.bytesPerSector);
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  Fat32Layout layout{g, std::move(words), ScriptedReader(std::move(bytes), c.bytesPerSector)};
  for (uint32_t s : c.failing) layout.reader.failing.insert(g.FatStart() + s);
  return layout;
}

TEST(AllocationTableTest, Fat32IsReadInPlaceAsTheCodecDecodesIt) {
  const Fat32Case cases[] = {
      {"entries fill whole sectors", 512, 32, 8, 1022, {}},
      {"the last sector reaches past the last cluster", 512, 32, 9, 1100, {}},
      {"a FAT copy shorter than its clusters", 512, 32, 4, 1100, {}},
      {"a failed sector read in place", 512, 32, 9, 1100, {2}},
      {"the failed last sector", 512, 32, 9, 1100, {8}},
      {"transfers of many chunks, sectors failing", 512, 1, 3000, 383000, {0, 700, 2999}},
      {"small sectors across a multiple of 65,536", 128, 65530, 40, 1200, {7}},
      {"a table of two entries", 4096, 8, 1, 0, {}},
  };
  for (const Fat32Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fat32Layout layout = LayOut(c, 7);
    const Geometry& g = layout.g;
    const std::vector<uint32_t>& words = layout.words;
    ScriptedReader& reader = layout.reader;
    const uint32_t perSector = c.bytesPerSector / 4;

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

// Read on demand, a piece at a time and in any order, every entry is what the whole load
// gives it, failed sectors, short FAT copies and transfers across 65,536 sectors alike.
TEST(AllocationTableTest, Fat32OnDemandGivesTheEntriesOfTheWholeLoad) {
  const Fat32Case cases[] = {
      {"one piece, short", 512, 32, 9, 1100, {}},
      {"a FAT copy shorter than its clusters", 512, 32, 4, 1100, {}},
      {"many pieces, sectors failing", 512, 1, 3000, 383000, {0, 31, 32, 700, 2999}},
      {"small sectors across a multiple of 65,536", 128, 65530, 400, 12000, {7, 10}},
      {"large sectors", 4096, 8, 100, 102000, {3}},
      {"a table of two entries", 4096, 8, 1, 0, {}},
  };
  for (const Fat32Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fat32Layout layout = LayOut(c, 11);
    const Geometry& g = layout.g;
    ScriptedReader& reader = layout.reader;
    AllocationTable table;
    ASSERT_TRUE(table.Load(reader, g));
    ASSERT_TRUE(FatOnDemand::Serves(g));
    FatOnDemand onDemand(reader, g);
    ASSERT_EQ(onDemand.LastCluster(), table.LastCluster());
    reader.transfers.clear();
    // From the end down, in strides, so that pieces are read out of order and then the rest.
    const uint32_t last = table.LastCluster();
    for (uint32_t step : {4099u, 1u}) {
      for (uint64_t n = last + uint64_t{1}; n-- > 0;) {
        if (n % step != 0) continue;
        const auto k = static_cast<uint32_t>(n);
        ASSERT_EQ(onDemand.Entry(k), table.Entry(k)) << k;
        ASSERT_EQ(onDemand.Next(k), table.Next(k)) << k;
        ASSERT_EQ(onDemand.State(k), table.State(k)) << k;
      }
    }
    EXPECT_EQ(onDemand.PiecesRead(), onDemand.Pieces());
    EXPECT_EQ(onDemand.Entry(last + 1), 0u);
    for (const auto& t : reader.transfers) {
      EXPECT_EQ(t.first >> 16, (t.first + t.count - 1) >> 16) << t.first;
      EXPECT_LE(t.first + t.count, g.FatStart() + g.sectorsPerFat) << t.first;
    }
  }
}

// The stored FAT32 word at FAT index `index`, made from the index alone so that a FAT of
// millions of entries is never held: next-cluster numbers, each special value, top bits set.
uint32_t GeneratedWord(uint64_t index) {
  uint64_t x = index * 0x9E3779B97F4A7C15u + 0x632BE59BD9B4E019u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  static constexpr uint32_t specials[] = {0,          0x0FFFFFF0, 0x0FFFFFF6, 0x0FFFFFF7,
                                          0x0FFFFFF8, 0x0FFFFFFF, 0xFFFFFFF7, 0xF0000000,
                                          0x10000003, 0xE0000000};
  const auto pick = static_cast<uint32_t>(x % 16);
  return pick < std::size(specials) ? specials[pick] : static_cast<uint32_t>(x >> 32);
}

// A FAT32 FAT whose sector bytes are made as they are read, failing a fixed set of its sectors
// (leaving rubbish where a failed read may), and saying as told whether it may be read from
// several threads. Read changes nothing the reads depend on, so it is as safe from threads as
// a file read with pread; what it notes (which threads read, reads it did not expect) it notes
// in relaxed atomics, which order nothing between the threads.
class GeneratedFatReader : public SectorReader {
 public:
  GeneratedFatReader(uint32_t sectorSize, uint32_t fatStart, uint32_t fatSectors,
                     std::set<uint32_t> failing, bool concurrent)
      : sectorSize_(sectorSize),
        fatStart_(fatStart),
        fatSectors_(fatSectors),
        failing_(std::move(failing)),
        concurrent_(concurrent),
        owner_(std::this_thread::get_id()) {}

  bool Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) override {
    NoteThread();
    if (transfers_ != nullptr) {
      const std::lock_guard<std::mutex> lock(recording_);
      transfers_->emplace_back(first - fatStart_, count);
    }
    const size_t length = size_t{count} * sectorSize_;
    const uint32_t most = std::max<uint32_t>(1, AllocationTable::kChunkBytes / sectorSize_);
    if (buffer.size() < length || count == 0 || first < fatStart_ ||
        uint64_t{first} + count > uint64_t{fatStart_} + fatSectors_ || count > most ||
        first >> 16 != (first + count - 1) >> 16) {
      strayReads_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    const uint32_t from = first - fatStart_;
    const auto failed = failing_.lower_bound(from);
    if (failed != failing_.end() && *failed < from + count) {
      std::fill_n(buffer.begin(), length, uint8_t{0xA5});
      return false;
    }
    const uint64_t firstWord = uint64_t{from} * (sectorSize_ / 4);
    for (size_t i = 0; i < length / 4; ++i) {
      const uint32_t w = GeneratedWord(firstWord + i);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(buffer.data() + 4 * i, &w, 4);
      } else {
        for (size_t b = 0; b < 4; ++b) buffer[4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
      }
    }
    return true;
  }
  bool ConcurrentReads() const override { return concurrent_; }
  // Keeps each read's first sector (of the FAT, from 0) and count from now on; for a reader
  // read by one thread only, so that the lock orders nothing a threaded load could hide.
  void RecordTransfers(std::vector<std::pair<uint32_t, uint32_t>>* transfers) {
    transfers_ = transfers;
  }

  // How many threads read, and whether the thread that made the reader was one of them.
  size_t Threads() const {
    return static_cast<size_t>(std::count_if(threads_.begin(), threads_.end(), [](const auto& t) {
      return t.load(std::memory_order_relaxed) != std::thread::id();
    }));
  }
  bool ReadByOwner() const {
    return std::any_of(threads_.begin(), threads_.end(),
                       [&](const auto& t) { return t.load(std::memory_order_relaxed) == owner_; });
  }
  // Reads out of the FAT, past a multiple of 65,536 sectors, beyond one transfer or into a
  // buffer too small.
  int StrayReads() const { return strayReads_.load(std::memory_order_relaxed); }

 private:
  void NoteThread() {
    const std::thread::id self = std::this_thread::get_id();
    if (self != owner_) {
      helperRead_.store(true, std::memory_order_relaxed);
    } else if (concurrent_ && !waited_ && UsableProcessors() > 1) {
      // The thread that loads holds back its first read until a helper has read, so that on a
      // busy machine it does not read every batch before the helpers it started are under way.
      // A load that starts no helper waits out the bound once.
      waited_ = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!helperRead_.load(std::memory_order_relaxed) &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& slot : threads_) {
      std::thread::id seen = slot.load(std::memory_order_relaxed);
      if (seen == self) return;
      if (seen == std::thread::id() &&
          (slot.compare_exchange_strong(seen, self, std::memory_order_relaxed) || seen == self))
        return;
    }
    strayReads_.fetch_add(1, std::memory_order_relaxed);  // more threads than slots
  }

  uint32_t sectorSize_;
  uint32_t fatStart_;
  uint32_t fatSectors_;
  std::set<uint32_t> failing_;  // sectors of the FAT, from 0
  bool concurrent_;
  std::thread::id owner_;
  bool waited_ = false;  // by the owner only
  std::array<std::atomic<std::thread::id>, 32> threads_{};
  std::atomic<bool> helperRead_{false};
  std::atomic<int> strayReads_{0};
  std::mutex recording_;
  std::vector<std::pair<uint32_t, uint32_t>>* transfers_ = nullptr;
};

// The first index at which two sequences differ, or their common length when they do not.
template <typename A, typename B>
size_t FirstDifference(const A& a, const B& b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

// A large FAT32 FAT read by several threads gives the table that one thread reading the same
// bytes gives, and both give the entries decoded here one by one: normalised, 0 and unread for
// failed sectors and past the FAT copy; each run's states those of its entries.
TEST(AllocationTableTest, AFatReadByManyThreadsIsTheFatReadByOne) {
  // A second thread starts only for four batches or more (two batches a thread), a batch being
  // the transfers of 2 MiB of the table (eight of at most kChunkBytes, 256 KiB: 512 sectors of
  // 512 bytes), so 8 MiB of FAT at least. Each case's FAT is 16 MiB, 4 M entries, 64 transfers
  // or more: eight batches, so that up to four threads read it.
  constexpr uint32_t kFatBytes = 16u << 20;
  struct Case {
    const char* what;
    uint32_t bytesPerSector;
    uint32_t reserved;      // the FAT starts here
    int64_t clustersAdded;  // to the clusters the FAT's sectors hold
    bool failures;
    uint32_t sectorsAdded;  // to the sectors of kFatBytes: a last batch and transfer cut short
  };
  const Case cases[] = {
      {"512-byte sectors, transfers split at a multiple of 65,536", 512, 65536 - 100, -39, true, 0},
      // 32 entries a sector: a run of 64 is two sectors, and an odd split point cuts one in two.
      {"128-byte sectors, splits inside runs", 128, 60001, -15, true, 0},
      {"4096-byte sectors", 4096, 65536 - 33, -502, true, 0},
      {"entries that fill the FAT, nothing failing", 512, 32, -2, false, 0},
      {"a FAT copy shorter than its clusters", 512, 65536 - 100, 5000, true, 0},
      {"a FAT of whole batches and a part of one", 512, 65536 - 100, -7, true, 1027},
      {"128-byte sectors, a last batch of a few runs and a half", 128, 60001, -45, true, 35},
      {"4096-byte sectors, a last transfer of one sector", 4096, 65536 - 33, -1000, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t perSector = c.bytesPerSector / 4;
    const uint32_t sectorsPerFat = kFatBytes / c.bytesPerSector + c.sectorsAdded;
    const auto clusters =
        static_cast<uint32_t>(int64_t{sectorsPerFat} * perSector + c.clustersAdded);
    const Geometry g = Fat32Geometry(c.bytesPerSector, c.reserved, sectorsPerFat, clusters);
    const uint32_t fatStart = g.FatStart();

    // The transfers the FAT is read in, as a first load without failures makes them, so that
    // sectors fail where transfers start and end.
    AllocationTable one;
    std::vector<std::pair<uint32_t, uint32_t>> plan;  // first sector of the FAT, count
    {
      GeneratedFatReader probe(c.bytesPerSector, fatStart, sectorsPerFat, {}, false);
      probe.RecordTransfers(&plan);
      ASSERT_TRUE(one.Load(probe, g));
    }
    ASSERT_GE(plan.size(), 64u);
    std::set<uint32_t> failing;
    if (c.failures) {
      failing.insert(plan[3].first);                       // a transfer's first sector
      failing.insert(plan[5].first + plan[5].second - 1);  // a transfer's last sector
      for (uint32_t k = 0; k < plan[10].second; ++k) failing.insert(plan[10].first + k);  // whole
      const uint32_t boundary = 0x10000 - (fatStart & 0xFFFF);  // the first split
      ASSERT_LT(boundary, sectorsPerFat);
      failing.insert(boundary - 1);
      failing.insert(boundary);
      failing.insert(sectorsPerFat - 1);  // the last, partly used
    }

    GeneratedFatReader threadedReader(c.bytesPerSector, fatStart, sectorsPerFat, failing, true);
    GeneratedFatReader oneReader(c.bytesPerSector, fatStart, sectorsPerFat, failing, false);
    AllocationTable threaded;
    ASSERT_TRUE(threaded.Load(threadedReader, g));
    ASSERT_TRUE(one.Load(oneReader, g));
    EXPECT_EQ(threadedReader.StrayReads(), 0);
    EXPECT_EQ(oneReader.StrayReads(), 0);
    EXPECT_EQ(oneReader.Threads(), 1u);
    EXPECT_TRUE(oneReader.ReadByOwner());
    if (UsableProcessors() > 1) {
      EXPECT_GE(threadedReader.Threads(), 2u);
      EXPECT_LE(threadedReader.Threads(), 8u);
    }

    // The table decoded here, entry by entry.
    const size_t size = size_t{clusters} + 2;
    std::vector<uint32_t> entries(size, 0);
    std::vector<uint8_t> read(size, 0);
    std::vector<uint8_t> runs((size + 63) / 64, 0);
    bool sectorRead = false;
    for (size_t n = 0; n < size; ++n) {
      if (n % perSector == 0) {
        const size_t sector = n / perSector;
        sectorRead = sector < sectorsPerFat && failing.count(static_cast<uint32_t>(sector)) == 0;
      }
      if (sectorRead) {
        entries[n] = GeneratedWord(n) & 0x0FFFFFFF;
        read[n] = 1;
      }
      runs[n / 64] |= static_cast<uint8_t>(1u << static_cast<unsigned>(StateOfValue(entries[n])));
    }

    for (const AllocationTable* table : {&threaded, &one}) {
      SCOPED_TRACE(table == &threaded ? "read by several threads" : "read by one thread");
      ASSERT_EQ(table->Entries().size(), size);
      const size_t entry = FirstDifference(table->Entries(), entries, size);
      EXPECT_EQ(entry, size) << "entry " << entry << ": " << std::hex << table->Entries()[entry]
                             << " for " << entries[entry];
      size_t flag = 0;
      while (flag < size && table->WasRead(static_cast<uint32_t>(flag)) == (read[flag] != 0))
        ++flag;
      EXPECT_EQ(flag, size) << "read flag of cluster " << flag;
      EXPECT_FALSE(table->WasRead(static_cast<uint32_t>(size)));
      ASSERT_EQ(table->RunStates().size(), runs.size());
      const size_t run = FirstDifference(table->RunStates(), runs, runs.size());
      EXPECT_EQ(run, runs.size()) << "run " << run;
    }
    // And the two alike, as a whole.
    EXPECT_TRUE(std::equal(threaded.Entries().begin(), threaded.Entries().end(),
                           one.Entries().begin(), one.Entries().end()));
    EXPECT_TRUE(std::equal(threaded.RunStates().begin(), threaded.RunStates().end(),
                           one.RunStates().begin(), one.RunStates().end()));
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

TEST(AllocationTableTest, TakeReadFlagsHandsOverWhatWasReadAndKeepsTheEntries) {
  // A loaded table with a failed sector (entries 128 to 255 unread), and one built whole.
  const Geometry g = Fat32Geometry(512, 32, 9, 1100);
  const std::vector<uint32_t> words = StoredWords(9 * 128, 11);
  std::vector<uint8_t> bytes(32 * 512);
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  ScriptedReader reader(bytes, 512);
  reader.failing.insert(g.FatStart() + 1);
  AllocationTable loaded;
  ASSERT_TRUE(loaded.Load(reader, g));
  ASSERT_FALSE(loaded.WasRead(128));
  AllocationTable built(std::vector<uint32_t>{0x0FFFFFF8, 0x0FFFFFFF, 3, 0x0FFFFFFF, 0});
  for (AllocationTable* table : {&loaded, &built}) {
    ClusterFlags expected(table->Entries().size(), false);
    for (uint32_t c = 0; c <= table->LastCluster(); ++c) expected[c] = table->WasRead(c);
    const uint32_t* storage = table->Entries().data();
    const std::vector<uint8_t> runs(table->RunStates().begin(), table->RunStates().end());
    EXPECT_EQ(table->TakeReadFlags(), expected);
    EXPECT_EQ(table->Entries().data(), storage);
    EXPECT_TRUE(
        std::equal(runs.begin(), runs.end(), table->RunStates().begin(), table->RunStates().end()));
    for (uint32_t c = 0; c <= table->LastCluster(); ++c) ASSERT_TRUE(table->WasRead(c)) << c;
    EXPECT_FALSE(table->WasRead(table->LastCluster() + 1));
  }
  // Asked again: every entry read, as for a table that took its entries over.
  EXPECT_EQ(loaded.TakeReadFlags(), ClusterFlags(loaded.Entries().size(), true));
}

TEST(AllocationTableTest, SetEntryKeepsItsRunsState) {
  std::vector<uint32_t> values(200, 0);
  for (uint32_t c = 2; c < 100; ++c) values[c] = c + 1;
  values[100] = kLastInFileFirst;
  struct Case {
    uint32_t cluster;
    uint32_t value;
  };
  const Case cases[] = {
      {5, kBadCluster},       // in a whole run of one file
      {70, 0},                // a free cluster in the next run
      {199, kReservedFirst},  // the last, short run
      {128, 0x0FFFFFFF},      // the first entry of a run
      {5, 6},                 // back as it was
  };
  AllocationTable table(values);
  const ClusterFlags read = AllocationTable(values).TakeReadFlags();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cluster);
    table.SetEntry(c.cluster, c.value);
    EXPECT_EQ(table.Entry(c.cluster), c.value);
    EXPECT_EQ(KeptRunStates(table), WorkedOutRunStates(table.Entries()));
  }
  EXPECT_EQ(table.TakeReadFlags(), read);

  // A table without run states is given none.
  AllocationTable taken(TableEntries(values.begin(), values.end()));
  taken.SetEntry(5, kBadCluster);
  EXPECT_EQ(taken.State(5), ClusterState::Bad);
  EXPECT_TRUE(taken.RunStates().empty());
}

TEST(AllocationTableTest, ResizeFillsWithUnreadFreeEntriesOrCutsAndWorksTheRunsOutAgain) {
  std::vector<uint32_t> values(130);
  for (uint32_t c = 0; c < values.size(); ++c) values[c] = c % 3 == 0 ? 0 : kBadCluster;
  struct Case {
    const char* what;
    bool takenOver;  // the entries taken over: every one read, no run states
    uint32_t lastCluster;
  };
  const Case cases[] = {
      {"grown", false, 300},           {"cut", false, 64},
      {"cut inside a run", false, 70}, {"grown, taken over", true, 300},
      {"cut, taken over", true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AllocationTable table = c.takenOver
                                ? AllocationTable(TableEntries(values.begin(), values.end()))
                                : AllocationTable(values);
    table.Resize(c.lastCluster);
    ASSERT_EQ(table.LastCluster(), c.lastCluster);
    for (uint32_t n = 0; n <= c.lastCluster; ++n) {
      const bool held = n < values.size();
      ASSERT_EQ(table.Entry(n), held ? values[n] : 0) << n;
      ASSERT_EQ(table.WasRead(n), held) << n;
    }
    EXPECT_FALSE(table.WasRead(c.lastCluster + 1));
    EXPECT_EQ(KeptRunStates(table), WorkedOutRunStates(table.Entries()));
  }

  // The same size keeps the table as it is, without run states worked out.
  AllocationTable taken(TableEntries(values.begin(), values.end()));
  const uint32_t* storage = taken.Entries().data();
  taken.Resize(129);
  EXPECT_EQ(taken.Entries().data(), storage);
  EXPECT_TRUE(taken.RunStates().empty());
  // An empty table becomes one of free clusters, none read.
  AllocationTable empty;
  empty.Resize(99);
  EXPECT_EQ(empty.LastCluster(), 99u);
  EXPECT_FALSE(empty.WasRead(0));
  EXPECT_EQ(empty.State(50), ClusterState::Free);
  EXPECT_EQ(KeptRunStates(empty), WorkedOutRunStates(empty.Entries()));
}

// A table that takes over entries a caller holds keeps their storage, and gives it back: every
// entry counts as read, and no run states are worked out.
TEST(AllocationTableTest, ATableThatTakesEntriesOverKeepsTheirStorage) {
  TableEntries entries(100000, 0);
  entries[2] = 3;
  entries[3] = 0x0FFFFFFF;
  const uint32_t* storage = entries.data();
  AllocationTable taken(std::move(entries));
  EXPECT_EQ(taken.LastCluster(), 99999u);
  EXPECT_TRUE(taken.WasRead(0));
  EXPECT_TRUE(taken.WasRead(99999));
  EXPECT_FALSE(taken.WasRead(100000));
  EXPECT_EQ(taken.Next(2), 3u);
  EXPECT_TRUE(taken.RunStates().empty());
  TableEntries back = taken.TakeEntries();
  EXPECT_EQ(back.data(), storage);
  EXPECT_TRUE(taken.Empty());
  EXPECT_FALSE(taken.WasRead(0));

  AllocationTable whole(std::move(back));
  EXPECT_EQ(whole.TakeReadFlags(), ClusterFlags(100000, true));
  EXPECT_EQ(whole.Entries().data(), storage);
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
