#include "fs/allocation_table.h"

#include <algorithm>

#include "fs/fat_codec.h"
#include "fs/threaded_fat_read.h"

namespace {

uint64_t CeilDiv(uint64_t value, uint64_t divisor) {
  return (value + divisor - 1) / divisor;
}

// The run states of `runs` whole runs of entries from `entries`.
void SummariseRuns(const uint32_t* entries, size_t runs, uint8_t* states) {
  constexpr size_t kRun = AllocationTable::kRunEntries;
  for (size_t r = 0; r < runs; ++r)
    states[r] = StatesOfValues(std::span<const uint32_t, kRun>(entries + r * kRun, kRun));
}

// Sectors [from, from + count) of a FAT copy, read in one transfer.
struct Transfer {
  uint32_t from;
  uint32_t count;
};

// The transfers over sectors [begin, end) of a copy that starts at sector fatStart: at most
// `most` sectors each, and never across a multiple of 65,536 sectors, so that a reader that
// numbers sectors in 16 bits (an old DOS) reads each sector where a one-sector transfer would.
// With `aligned`, neither across a multiple of `most` sectors of the copy: a split at 65,536
// does not move every later transfer off the table's pages.
std::vector<Transfer> PlanTransfers(uint32_t fatStart, uint32_t begin, uint32_t end, uint32_t most,
                                    bool aligned) {
  std::vector<Transfer> plan;
  for (uint32_t from = begin; from < end;) {
    const uint32_t start = fatStart + from;
    const uint32_t room = aligned ? most - from % most : most;
    const uint32_t count = std::min({room, end - from, 0x10000 - (start & 0xFFFF)});
    plan.push_back({from, count});
    from += count;
  }
  return plan;
}

// What one thread takes at a time: the transfers of 2 MiB of the table, one huge page, so that
// the threads do not wait on each other's first touch of the same page.
constexpr size_t kBatchBytes = size_t{2} << 20;

}  // namespace

static_assert(AllocationTable::kRunEntries == ClusterFlags::kWordBits,
              "a run's read flags are one word");

AllocationTable::AllocationTable(const std::vector<uint32_t>& entries)
    : entries_(entries.begin(), entries.end()), read_(entries.size(), true) {
  SummariseRunsBelow(entries_.size());
}

AllocationTable::AllocationTable(TableEntries entries)
    : entries_(std::move(entries)), allRead_(true) {}

void AllocationTable::Clear() {
  entries_ = {};
  read_ = {};
  runStates_ = {};
  runsDone_ = 0;
  allRead_ = false;
}

ClusterFlags AllocationTable::TakeReadFlags() {
  if (allRead_) return ClusterFlags(entries_.size(), true);
  ClusterFlags read = std::move(read_);
  read_ = {};
  allRead_ = true;
  return read;
}

void AllocationTable::SetEntry(uint32_t cluster, uint32_t value) {
  entries_[cluster] = value;
  const size_t run = cluster / kRunEntries;
  if (run < runsDone_) {
    const size_t first = run * kRunEntries;
    runStates_[run] = StatesOfValues(
        std::span(entries_).subspan(first, std::min<size_t>(kRunEntries, entries_.size() - first)));
  }
}

void AllocationTable::Resize(uint32_t lastCluster) {
  const size_t size = size_t{lastCluster} + 1;
  if (size == entries_.size()) return;
  if (allRead_ && size > entries_.size()) {
    read_.assign(entries_.size(), true);
    allRead_ = false;
  }
  entries_.resize(size, 0);
  if (!allRead_) read_.resize(size, false);
  runStates_ = {};
  runsDone_ = 0;
  SummariseRunsBelow(size);
}

void AllocationTable::SummariseRunsBelow(size_t end) {
  const auto runs = static_cast<size_t>(CeilDiv(entries_.size(), kRunEntries));
  if (runStates_.size() != runs) runStates_.resize(runs);
  // The last run may be short: it is done once the entries end.
  const size_t upTo = end >= entries_.size() ? runs : end / kRunEntries;
  if (runsDone_ >= upTo) return;
  const size_t whole = std::min(upTo, entries_.size() / kRunEntries);
  if (whole > runsDone_) {
    SummariseRuns(entries_.data() + runsDone_ * kRunEntries, whole - runsDone_,
                  runStates_.data() + runsDone_);
    runsDone_ = whole;
  }
  if (runsDone_ < upTo) {
    // The last, short run.
    const size_t first = runsDone_ * kRunEntries;
    runStates_[runsDone_++] = StatesOfValues(std::span(entries_).subspan(first));
  }
}

void AllocationTable::LoadInPlace(SectorReader& reader, const Geometry& g, uint32_t sectors,
                                  uint32_t entriesPerSector) {
  const uint32_t sectorsPerChunk = std::max<uint32_t>(1, kChunkBytes / g.bytesPerSector);
  const std::vector<Transfer> plan = PlanTransfers(g.FatStart(), 0, sectors, sectorsPerChunk, true);
  const FatCodec& codec = CodecFor(g.type);
  uint32_t* const table = entries_.data();
  uint8_t* const states = runStates_.data();
  auto entriesOf = [&](uint32_t from, uint32_t count) {
    return std::span<uint32_t>(table + size_t{from} * entriesPerSector,
                               size_t{count} * entriesPerSector);
  };
  auto readInto = [&](uint32_t from, uint32_t count) {
    const std::span<uint32_t> out = entriesOf(from, count);
    const bool read =
        reader.Read(g.FatStart() + from, count,
                    std::span(reinterpret_cast<uint8_t*>(out.data()), out.size_bytes()));
    if (read) {
      codec.NormaliseWords(out);
    } else {
      std::fill(out.begin(), out.end(), 0);
    }
    return read;
  };
  // One transfer: a failed one is read again sector by sector, so that each sector that cannot
  // be read leaves only its own entries unread; then the states of the runs that lie wholly in
  // it, while its entries are in this processor's cache.
  auto transfer = [&](const Transfer& t, std::vector<uint32_t>& lost) {
    if (!readInto(t.from, t.count)) {
      for (uint32_t k = 0; k < t.count; ++k) {
        if (!readInto(t.from + k, 1)) lost.push_back(t.from + k);
      }
    }
    // The words of read flags and the runs that lie wholly in this transfer are its own; those
    // it shares with the next are done once the threads are done.
    const auto firstRun =
        static_cast<size_t>(CeilDiv(size_t{t.from} * entriesPerSector, kRunEntries));
    const size_t endRun = size_t{t.from + t.count} * entriesPerSector / kRunEntries;
    if (endRun > firstRun) {
      read_.Fill(firstRun * kRunEntries, endRun * kRunEntries, true);
      SummariseRuns(table + firstRun * kRunEntries, endRun - firstRun, states + firstRun);
    }
  };

  // Batch b: the transfers from batchStart[b] to batchStart[b + 1] - 1, those whose entries
  // start in the same kBatchBytes of the table.
  std::vector<size_t> batchStart;
  for (size_t t = 0, last = SIZE_MAX; t < plan.size(); ++t) {
    const auto batch = static_cast<size_t>(uint64_t{plan[t].from} * g.bytesPerSector / kBatchBytes);
    if (batch != last) batchStart.push_back(t);
    last = batch;
  }
  const size_t batches = batchStart.size();
  batchStart.push_back(plan.size());
  const unsigned threads = FatReadThreads(batches, reader.ConcurrentReads());
  std::vector<std::vector<uint32_t>> lost(threads);
  ForEachBatch(batches, threads, [&](size_t b, unsigned worker) {
    // Each thread faults in its own batch in one call, not a page at a time inside the copies.
    const Transfer& last = plan[batchStart[b + 1] - 1];
    const uint32_t first = plan[batchStart[b]].from;
    const std::span<uint32_t> batch = entriesOf(first, last.from + last.count - first);
    PopulateTableMemory(batch.data(), batch.size_bytes());
    for (size_t t = batchStart[b]; t < batchStart[b + 1]; ++t) transfer(plan[t], lost[worker]);
  });

  const size_t readEntries = size_t{sectors} * entriesPerSector;
  for (const Transfer& t : plan) {
    const size_t first = size_t{t.from} * entriesPerSector;
    const size_t end = first + size_t{t.count} * entriesPerSector;
    const size_t wordsFrom =
        static_cast<size_t>(std::min<uint64_t>(end, CeilDiv(first, kRunEntries) * kRunEntries));
    const size_t wordsTo = std::max(wordsFrom, end / kRunEntries * kRunEntries);
    read_.Fill(first, wordsFrom, true);
    read_.Fill(wordsTo, end, true);
  }
  for (const std::vector<uint32_t>& sectorsLost : lost) {
    for (const uint32_t sector : sectorsLost) {
      const size_t first = size_t{sector} * entriesPerSector;
      read_.Fill(first, first + entriesPerSector, false);
    }
  }
  // The runs that straddle two transfers.
  for (size_t t = 1; t < plan.size(); ++t) {
    const size_t boundary = size_t{plan[t].from} * entriesPerSector;
    const size_t run = boundary / kRunEntries;
    if (boundary % kRunEntries != 0 && (run + 1) * kRunEntries <= readEntries)
      states[run] =
          StatesOfValues(std::span<const uint32_t>(table + run * kRunEntries, kRunEntries));
  }
  runsDone_ = readEntries / kRunEntries;
}

bool AllocationTable::Load(SectorReader& reader, const Geometry& g) {
  Clear();
  if (g.bytesPerSector == 0 || g.sectorsPerFat == 0) return false;
  const uint32_t last = g.LastCluster();
  const size_t size = size_t{last} + 1;
  // Every entry is written below, read or 0: the table is not zeroed first.
  entries_.resize(size);
  read_.assign(size, false);
  runStates_.resize(static_cast<size_t>(CeilDiv(size, kRunEntries)));
  const std::span<uint32_t> entries(entries_);
  const FatCodec& codec = CodecFor(g.type);
  const uint32_t bytesPerSector = g.bytesPerSector;

  if (g.type == FatType::Fat12) {
    // Enough sectors for every entry's two bytes, and never more than the copy declares.
    const uint64_t bytesNeeded = (3 * uint64_t{last}) / 2 + 2;
    const auto sectors = static_cast<uint32_t>(
        std::min<uint64_t>(g.sectorsPerFat, CeilDiv(bytesNeeded, bytesPerSector)));
    std::vector<uint8_t> buffer(size_t{sectors} * bytesPerSector);
    size_t n = 0;
    if (reader.Read(g.FatStart(), sectors, buffer)) n = codec.Decode(buffer, 0, entries);
    std::fill(entries.begin() + static_cast<std::ptrdiff_t>(n), entries.end(), 0);
    read_.Fill(0, n, true);
    SummariseRunsBelow(size);
    return true;
  }

  const uint32_t entryBytes = g.type == FatType::Fat16 ? 2 : 4;
  const uint32_t entriesPerSector = bytesPerSector / entryBytes;
  if (entriesPerSector == 0) {
    std::fill(entries.begin(), entries.end(), 0);
    SummariseRunsBelow(size);
    return true;
  }
  const auto sectors = static_cast<uint32_t>(
      std::min<uint64_t>(g.sectorsPerFat, CeilDiv(uint64_t{last} + 1, entriesPerSector)));
  // Sectors whose entries all lie in the table can be read into it where the width stores
  // entries as words; the last sector, which may reach past the last cluster, goes through the
  // buffer as every sector of the packed widths does.
  const bool inPlace =
      codec.NormaliseWords != nullptr && entriesPerSector * entryBytes == bytesPerSector;
  const uint32_t direct =
      inPlace ? static_cast<uint32_t>(std::min<uint64_t>(sectors, size / entriesPerSector)) : 0;
  const uint32_t sectorsPerChunk = std::max<uint32_t>(1, kChunkBytes / bytesPerSector);
  // The entries of sectors [from, from + count): where they start, and how many the table holds.
  auto entriesOf = [&](uint32_t from, uint32_t count) {
    const auto first =
        static_cast<size_t>(std::min<uint64_t>(uint64_t{from} * entriesPerSector, size));
    return entries.subspan(first, static_cast<size_t>(std::min<uint64_t>(
                                      uint64_t{count} * entriesPerSector, size - first)));
  };
  if (direct > 0) LoadInPlace(reader, g, direct, entriesPerSector);

  std::vector<uint8_t> buffer(
      direct == sectors ? 0 : size_t{std::min(sectors - direct, sectorsPerChunk)} * bytesPerSector);
  // Sectors [from, from + count) read into the start of the buffer: decoded into their entries.
  auto take = [&](uint32_t from, uint32_t count) {
    const std::span<uint32_t> out = entriesOf(from, count);
    const size_t first = static_cast<size_t>(out.data() - entries.data());
    const size_t n = codec.Decode(std::span(buffer).first(size_t{count} * bytesPerSector),
                                  static_cast<uint32_t>(first), out);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0);
    read_.Fill(first, first + n, true);
  };
  auto lose = [&](uint32_t from, uint32_t count) {
    const std::span<uint32_t> out = entriesOf(from, count);
    std::fill(out.begin(), out.end(), 0);
  };
  for (const Transfer& t : PlanTransfers(g.FatStart(), direct, sectors, sectorsPerChunk, false)) {
    if (reader.Read(g.FatStart() + t.from, t.count, buffer)) {
      take(t.from, t.count);
    } else {
      for (uint32_t k = 0; k < t.count; ++k) {
        if (reader.Read(g.FatStart() + t.from + k, 1, buffer)) {
          take(t.from + k, 1);
        } else {
          lose(t.from + k, 1);
        }
      }
    }
    SummariseRunsBelow(static_cast<size_t>(
        std::min<uint64_t>(uint64_t{t.from + t.count} * entriesPerSector, size)));
  }
  // Entries past the copy's declared size.
  const std::span<uint32_t> rest = entriesOf(sectors, last + 1);
  std::fill(rest.begin(), rest.end(), 0);
  SummariseRunsBelow(size);
  return true;
}
