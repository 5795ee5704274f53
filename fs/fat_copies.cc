/*
 * Walks the copies of the FAT in step, a chunk of sectors at a time, and reports where their
 * stored entries differ. Each chunk is loaded from every copy, with a flag per group of sectors
 * for whether it could be read; a chunk wholly read and identical is passed over, any other is
 * decoded entry by entry. One open run is carried from chunk to chunk and handed to the visitor
 * once an entry agrees or cannot be compared, or the FAT ends.
 */
#include "fs/fat_copies.h"

#include <algorithm>
#include <span>

#include "fs/fat_codec.h"

namespace {

// Entry `index` of a piece of FAT that starts at an entry boundary, as stored.
uint32_t StoredEntry(FatType type, std::span<const uint8_t> bytes, size_t index) {
  switch (type) {
    case FatType::Fat12: {
      // Entry 2 starts at byte 3 and is the low twelve bits of the word there; entry 3 starts at
      // byte 4 and is the high twelve.
      const size_t at = index * 3 / 2;
      const uint32_t word = bytes[at] | uint32_t{bytes[at + 1]} << 8;
      return (index & 1) != 0 ? word >> 4 : word & 0x0FFF;
    }
    case FatType::Fat16:
      return bytes[index * 2] | uint32_t{bytes[index * 2 + 1]} << 8;
    case FatType::Fat32:
    case FatType::ExFat:
      break;
  }
  const size_t at = index * 4;
  return bytes[at] | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// The entries whole in `bytes` bytes of FAT from an entry boundary.
uint64_t EntriesIn(FatType type, uint64_t bytes) {
  switch (type) {
    case FatType::Fat12:
      // 1536 bytes hold 1024 entries; a lone 512-byte sector holds 341, the entry that straddles
      // its end left out.
      return bytes * 2 / 3;
    case FatType::Fat16:
      return bytes / 2;
    case FatType::Fat32:
    case FatType::ExFat:
      break;
  }
  return bytes / 4;
}

}  // namespace

uint64_t CompareFatCopies(SectorReader& reader, const Geometry& g,
                          const std::function<void(const FatCopyRun&)>& visit) {
  if (g.fatCount < 2 || g.bytesPerSector == 0 || g.sectorsPerFat == 0) return 0;
  const uint64_t entries = uint64_t{g.LastCluster()} + 1;
  const uint64_t neededSectors =
      (CodecFor(g.type).BytesFor(entries) + g.bytesPerSector - 1) / g.bytesPerSector;
  const auto sectors = static_cast<uint32_t>(std::min<uint64_t>(neededSectors, g.sectorsPerFat));
  // A group of sectors holds whole entries: FAT12's three bytes for two entries meet a sector
  // boundary every three sectors.
  const uint32_t group = g.type == FatType::Fat12 ? 3 : 1;
  // For FAT12 with 512-byte sectors, 512 sectors round down to 510, so that every chunk starts at
  // an entry boundary. At least one group is taken, as a step of zero would never end the loop.
  const uint32_t chunk =
      std::max<uint32_t>(group, kFatCopyChunkBytes / g.bytesPerSector / group * group);
  const size_t copies = g.fatCount;
  std::vector<std::vector<uint8_t>> buffers(copies);
  std::vector<std::vector<bool>> groupRead(copies);
  uint64_t differing = 0;
  FatCopyRun run;
  std::vector<uint32_t> values(copies);
  auto flush = [&] {
    if (run.clusters > 0) visit(run);
    run.clusters = 0;
  };
  for (uint32_t first = 0; first < sectors; first += chunk) {
    const uint32_t count = std::min(chunk, sectors - first);
    const uint32_t groups = (count + group - 1) / group;
    const size_t bytes = size_t{groups} * group * g.bytesPerSector;
    for (size_t c = 0; c < copies; ++c) {
      buffers[c].assign(bytes, 0);
      groupRead[c].assign(groups, true);
      const uint64_t start = uint64_t{g.reservedSectors} + uint64_t{c} * g.sectorsPerFat + first;
      // Sector numbers have 32 bits: a copy reaching past them counts as unread here.
      if (start + count > UINT32_MAX) {
        groupRead[c].assign(groups, false);
        continue;
      }
      if (reader.Read(static_cast<uint32_t>(start), count, buffers[c])) continue;
      for (uint32_t k = 0; k < groups; ++k) {
        const uint32_t n = std::min(group, count - k * group);
        groupRead[c][k] =
            reader.Read(static_cast<uint32_t>(start + k * group), n,
                        std::span(buffers[c]).subspan(size_t{k} * group * g.bytesPerSector));
      }
    }
    // Copies that agree byte for byte, as they mostly do, need no look at their entries.
    bool same = true;
    for (size_t c = 1; c < copies && same; ++c) {
      same = std::find(groupRead[c].begin(), groupRead[c].end(), false) == groupRead[c].end() &&
             buffers[c] == buffers[0];
    }
    // The loop above tests the flags of copies 1 and up, so copy 0's are tested here. A matching
    // chunk also ends a run left open by the chunk before.
    if (same && std::find(groupRead[0].begin(), groupRead[0].end(), false) == groupRead[0].end()) {
      flush();
      continue;
    }
    const uint64_t firstEntry = EntriesIn(g.type, uint64_t{first} * g.bytesPerSector);
    // The last sector can have room for more entries than the volume has clusters; those are left
    // out.
    const uint64_t inChunk = std::min<uint64_t>(
        EntriesIn(g.type, uint64_t{count} * g.bytesPerSector), entries - firstEntry);
    const uint64_t entriesPerGroup = EntriesIn(g.type, uint64_t{group} * g.bytesPerSector);
    for (uint64_t i = 0; i < inChunk; ++i) {
      const size_t k = static_cast<size_t>(i / entriesPerGroup);
      bool all = true;
      for (size_t c = 0; c < copies && all; ++c) all = groupRead[c][k];
      // An entry some copy lacks ends the run, even when the entries on both sides of it differ.
      if (!all) {
        flush();
        continue;
      }
      bool differ = false;
      for (size_t c = 0; c < copies; ++c) {
        values[c] = StoredEntry(g.type, buffers[c], static_cast<size_t>(i));
        differ = differ || values[c] != values[0];
      }
      const auto cluster = static_cast<uint32_t>(firstEntry + i);
      if (!differ) {
        flush();
        continue;
      }
      ++differing;
      // A run of zero clusters means none is open. Later entries join on differing alone, whatever
      // their values.
      if (run.clusters == 0) {
        run.firstCluster = cluster;
        run.values = values;
      }
      ++run.clusters;
    }
  }
  flush();
  return differing;
}
