#include "fs/allocation_table.h"

#include <algorithm>

#include "fs/fat_codec.h"

namespace {

uint64_t CeilDiv(uint64_t value, uint64_t divisor) {
  return (value + divisor - 1) / divisor;
}

// The run states of `runs` whole runs of entries from `entries`. A function of its own so that it
// is also built for AVX2, taken at start-up where the processor has it: on a FAT of tens of
// millions of entries the eight-lane version takes a third of the time of the baseline.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void SummariseRuns(const uint32_t* entries, size_t runs, uint8_t* states) {
  constexpr size_t kRun = AllocationTable::kRunEntries;
  for (size_t r = 0; r < runs; ++r)
    states[r] = StatesOfValues(std::span<const uint32_t, kRun>(entries + r * kRun, kRun));
}

}  // namespace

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

AllocationTable::Parts AllocationTable::Take() {
  if (allRead_) read_.assign(entries_.size(), true);
  Parts parts{std::move(entries_), std::move(read_), std::move(runStates_)};
  Clear();
  return parts;
}

void AllocationTable::SummariseRunsBelow(size_t end) {
  const size_t runs = CeilDiv(entries_.size(), kRunEntries);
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

bool AllocationTable::Load(SectorReader& reader, const Geometry& g) {
  Clear();
  if (g.bytesPerSector == 0 || g.sectorsPerFat == 0) return false;
  const uint32_t last = g.LastCluster();
  const size_t size = size_t{last} + 1;
  // Every entry is written below, read or 0: the table is not zeroed first.
  entries_.resize(size);
  read_.assign(size, false);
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
  std::vector<uint8_t> buffer(
      direct == sectors ? 0 : size_t{std::min(sectors - direct, sectorsPerChunk)} * bytesPerSector);
  // The entries of sectors [from, from + count): where they start, and how many the table holds.
  auto entriesOf = [&](uint32_t from, uint32_t count) {
    const uint64_t first = std::min<uint64_t>(uint64_t{from} * entriesPerSector, size);
    return entries.subspan(first,
                           std::min<uint64_t>(uint64_t{count} * entriesPerSector, size - first));
  };
  // Sectors [from, from + count) read: into their entries, or into the start of the buffer.
  auto take = [&](uint32_t from, uint32_t count) {
    const std::span<uint32_t> out = entriesOf(from, count);
    const size_t first = static_cast<size_t>(out.data() - entries.data());
    size_t n = out.size();
    if (from < direct) {
      codec.NormaliseWords(out);
    } else {
      n = codec.Decode(std::span(buffer).first(size_t{count} * bytesPerSector),
                       static_cast<uint32_t>(first), out);
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0);
    }
    read_.Fill(first, first + n, true);
  };
  auto lose = [&](uint32_t from, uint32_t count) {
    const std::span<uint32_t> out = entriesOf(from, count);
    std::fill(out.begin(), out.end(), 0);
  };
  auto read = [&](uint32_t from, uint32_t count) {
    const uint32_t start = g.FatStart() + from;
    if (from >= direct) return reader.Read(start, count, buffer);
    const std::span<uint32_t> out = entriesOf(from, count);
    return reader.Read(start, count,
                       std::span(reinterpret_cast<uint8_t*>(out.data()), out.size_bytes()));
  };
  for (uint32_t from = 0, count = 0; from < sectors; from += count) {
    // A transfer never crosses a multiple of 65,536 sectors, so that a reader that numbers
    // sectors in 16 bits (an old DOS) reads each sector where a one-sector transfer would; nor
    // the end of the sectors read in place.
    const uint32_t start = g.FatStart() + from;
    const uint32_t end = from < direct ? direct : sectors;
    count = std::min({sectorsPerChunk, end - from, 0x10000 - (start & 0xFFFF)});
    if (read(from, count)) {
      take(from, count);
    } else {
      for (uint32_t k = 0; k < count; ++k) {
        if (read(from + k, 1)) {
          take(from + k, 1);
        } else {
          lose(from + k, 1);
        }
      }
    }
    SummariseRunsBelow(std::min<uint64_t>(uint64_t{from + count} * entriesPerSector, size));
  }
  // Entries past the copy's declared size.
  const std::span<uint32_t> rest = entriesOf(sectors, last + 1);
  std::fill(rest.begin(), rest.end(), 0);
  SummariseRunsBelow(size);
  return true;
}
