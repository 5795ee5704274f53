#include "fs/allocation_table.h"

#include <algorithm>

#include "fs/fat_codec.h"

namespace {

uint64_t CeilDiv(uint64_t value, uint64_t divisor) {
  return (value + divisor - 1) / divisor;
}

}  // namespace

AllocationTable::AllocationTable(std::vector<uint32_t> entries)
    : entries_(std::move(entries)), allRead_(true) {}

void AllocationTable::Clear() {
  entries_ = {};
  read_ = {};
  allRead_ = false;
}

bool AllocationTable::Load(SectorReader& reader, const Geometry& g) {
  Clear();
  if (g.bytesPerSector == 0 || g.sectorsPerFat == 0) return false;
  const uint32_t last = g.LastCluster();
  entries_.assign(size_t{last} + 1, 0);
  read_.assign(size_t{last} + 1, false);
  const FatCodec& codec = CodecFor(g.type);
  const uint32_t bytesPerSector = g.bytesPerSector;

  if (g.type == FatType::Fat12) {
    // Enough sectors for every entry's two bytes, and never more than the copy declares.
    const uint64_t bytesNeeded = (3 * uint64_t{last}) / 2 + 2;
    const auto sectors = static_cast<uint32_t>(
        std::min<uint64_t>(g.sectorsPerFat, CeilDiv(bytesNeeded, bytesPerSector)));
    std::vector<uint8_t> buffer(size_t{sectors} * bytesPerSector);
    if (!reader.Read(g.FatStart(), sectors, buffer)) return true;
    const size_t n = codec.Decode(buffer, 0, entries_);
    std::fill_n(read_.begin(), n, true);
    return true;
  }

  const uint32_t entryBytes = g.type == FatType::Fat16 ? 2 : 4;
  const uint32_t entriesPerSector = bytesPerSector / entryBytes;
  if (entriesPerSector == 0) return true;
  const auto sectors = static_cast<uint32_t>(
      std::min<uint64_t>(g.sectorsPerFat, CeilDiv(uint64_t{last} + 1, entriesPerSector)));
  const uint32_t sectorsPerChunk = std::max<uint32_t>(1, kChunkBytes / bytesPerSector);
  std::vector<uint8_t> buffer(size_t{std::min(sectors, sectorsPerChunk)} * bytesPerSector);
  // Decodes sectors [from, from + count) held at the start of the buffer.
  auto take = [&](uint32_t from, uint32_t count) {
    const uint64_t first = uint64_t{from} * entriesPerSector;
    if (first > last) return;
    const size_t wanted = static_cast<size_t>(
        std::min<uint64_t>(uint64_t{count} * entriesPerSector, last + 1 - first));
    const size_t n =
        codec.Decode(std::span(buffer).first(size_t{count} * bytesPerSector),
                     static_cast<uint32_t>(first), std::span(entries_).subspan(first, wanted));
    std::fill_n(read_.begin() + static_cast<std::ptrdiff_t>(first), n, true);
  };
  for (uint32_t from = 0, count = 0; from < sectors; from += count) {
    // A transfer never crosses a multiple of 65,536 sectors, so that a reader that numbers
    // sectors in 16 bits (an old DOS) reads each sector where a one-sector transfer would.
    const uint32_t start = g.FatStart() + from;
    count = std::min({sectorsPerChunk, sectors - from, 0x10000 - (start & 0xFFFF)});
    if (reader.Read(start, count, buffer)) {
      take(from, count);
      continue;
    }
    for (uint32_t k = 0; k < count; ++k) {
      if (reader.Read(start + k, 1, buffer)) take(from + k, 1);
    }
  }
  return true;
}
