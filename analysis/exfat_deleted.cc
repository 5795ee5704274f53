#include "analysis/exfat_deleted.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "analysis/deleted_clusters.h"
#include "analysis/deleted_entries.h"
#include "fs/chain.h"
#include "fs/file_tree.h"

namespace {

// The sets a deleted directory still holds; none when its first cluster is taken.
std::vector<ExfatFileSet> ReadAgain(SectorReader& reader, const Geometry& g,
                                    const AllocationTable& table, const ExfatFileSet& directory,
                                    ClusterSet& read) {
  const uint64_t clusterBytes = g.ClusterBytes();
  const uint64_t length = std::min(directory.dataLength, kExfatMaxDirectoryBytes);
  const uint64_t wanted = std::max<uint64_t>(1, (length + clusterBytes - 1) / clusterBytes);
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> cluster(static_cast<size_t>(clusterBytes));  // at most 32 MiB
  for (uint64_t c = directory.firstCluster, k = 0; k < wanted; ++c, ++k) {
    if (c > table.LastCluster() || !table.IsDataCluster(static_cast<uint32_t>(c))) break;
    const uint32_t at = static_cast<uint32_t>(c);
    if (table.State(at) != ClusterState::Free || read.Has(at)) break;
    read.Set(at);
    if (!reader.Read(g.ClusterSector(at), g.sectorsPerCluster, cluster)) break;
    bytes.insert(bytes.end(), cluster.begin(), cluster.end());
    // What lies past the end mark is not read as entries.
    bool ends = false;
    for (size_t e = 0; e < cluster.size() && !ends; e += kExfatEntrySize) ends = cluster[e] == 0;
    if (ends) break;
  }
  ExfatDirectory d = ReadExfatDirectory(bytes);
  std::vector<ExfatFileSet> sets = std::move(d.files);
  sets.insert(sets.end(), std::make_move_iterator(d.deleted.begin()),
              std::make_move_iterator(d.deleted.end()));
  return sets;
}

// Depth first with a stack of its own: a hostile volume may nest as deep as it has clusters.
void WalkDown(SectorReader& reader, const Geometry& g, const AllocationTable& table,
              std::vector<ExfatDeletedEntry> top, ClusterSet& read,
              std::vector<ExfatDeletedEntry>* found) {
  struct Level {
    std::vector<ExfatDeletedEntry> entries;
    size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back({std::move(top), 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    const ExfatDeletedEntry& e = level.entries[level.next++];
    if (found != nullptr) found->push_back(e);
    if (!e.set.IsDirectory()) continue;
    Level inside;
    for (ExfatFileSet& s : ReadAgain(reader, g, table, e.set, read))
      inside.entries.push_back(
          {e.directory, e.depth + 1, e.insidePath + e.set.name + "/", e.orphan, std::move(s)});
    if (!inside.entries.empty()) stack.push_back(std::move(inside));
  }
}

constexpr uint8_t kFileEntry = 0x85;
constexpr uint8_t kStreamEntry = 0xC0;
constexpr uint8_t kNameEntry = 0xC1;
constexpr uint8_t kInUseBit = 0x80;

struct Orphan {
  uint32_t cluster = 0;  // where its file entry lies
  ExfatFileSet set;
};

// The set whose file entry starts `bytes`, when it holds together; one in use is read as if
// its checksum held, since TSK lists it in free space whatever its checksum says.
std::optional<ExfatFileSet> OrphanSet(std::span<const uint8_t> bytes) {
  const size_t entries = size_t{bytes[1]} + 1;
  if (entries < 3 || entries > 19 || entries * kExfatEntrySize > bytes.size()) return std::nullopt;
  std::array<uint8_t, 19 * kExfatEntrySize> set{};
  std::copy_n(bytes.begin(), entries * kExfatEntrySize, set.begin());
  const std::span<uint8_t> own = std::span(set).first(entries * kExfatEntrySize);
  if ((own[0] & kInUseBit) != 0) {
    const uint16_t sum = ExfatSetChecksum(own);
    own[2] = static_cast<uint8_t>(sum);
    own[3] = static_cast<uint8_t>(sum >> 8);
  }
  return ReadExfatSet(own);
}

// The free clusters no read took, in cluster order; true when the bounds cut it short.
bool SearchOrphans(SectorReader& reader, const Geometry& g, const AllocationTable& table,
                   const ClusterSet& read, std::vector<Orphan>* found) {
  const uint32_t clusterBytes = g.ClusterBytes();
  const uint32_t sectorBytes = g.bytesPerSector;
  if (sectorBytes < kExfatEntrySize) return false;
  const uint64_t heapBytes = uint64_t{g.clusterCount} * clusterBytes;
  const uint32_t last = table.LastCluster();
  return ForEachUnreadFreeRun(
      reader, g, table, read, [&](uint32_t first, std::span<const uint8_t> bytes) {
        auto passes = [&](size_t at) {
          return ExfatOrphanSlotPasses(std::span<const uint8_t, 32>(bytes.data() + at, 32), last,
                                       heapBytes);
        };
        for (size_t start = 0; start + sectorBytes <= bytes.size(); start += sectorBytes) {
          if (!passes(start)) continue;
          for (size_t at = start; at + kExfatEntrySize <= start + sectorBytes;
               at += kExfatEntrySize) {
            // TSK names a set whose stream fails by its inode number; those are left out.
            const size_t stream = at + kExfatEntrySize;
            if ((bytes[at] & 0x7F) != (kFileEntry & 0x7F) ||
                stream + kExfatEntrySize > bytes.size() || !passes(at) || !passes(stream))
              continue;
            std::optional<ExfatFileSet> set = OrphanSet(bytes.subspan(at));
            if (!set) continue;
            if (found->size() == kMaxOrphans) return false;
            found->push_back({first + static_cast<uint32_t>(at / clusterBytes), std::move(*set)});
          }
        }
        return true;
      });
}

}  // namespace

std::vector<ExfatDeletedEntry> ExfatDeletedEntries(SectorReader& reader, const Geometry& g,
                                                   const AllocationTable& table,
                                                   const std::vector<ExfatDeletedSet>& deleted,
                                                   bool* orphansCut) {
  std::vector<ExfatDeletedEntry> found;
  if (orphansCut != nullptr) *orphansCut = false;
  if (g.ClusterBytes() == 0 || g.sectorsPerCluster == 0) return found;
  ClusterSet read(table.LastCluster());
  std::vector<ExfatDeletedEntry> top;
  for (const ExfatDeletedSet& d : deleted) top.push_back({d.directory, 0, "", false, d.set});
  WalkDown(reader, g, table, std::move(top), read, &found);

  std::vector<Orphan> orphans;
  const bool cut = SearchOrphans(reader, g, table, read, &orphans);
  if (orphansCut != nullptr) *orphansCut = cut;
  if (orphans.empty()) return found;
  // What the orphan directories' reading reaches is found once by a reading of its own, so
  // that only the rest are listed at the top, whatever order they lie in.
  ClusterSet reached = read;
  for (const Orphan& o : orphans) {
    if (!o.set.IsDirectory()) continue;
    std::vector<ExfatDeletedEntry> one;
    one.push_back({FileTree::kRoot, 0, "$OrphanFiles/", true, o.set});
    WalkDown(reader, g, table, std::move(one), reached, nullptr);
  }
  top.clear();
  for (Orphan& o : orphans) {
    if (reached.Has(o.cluster)) continue;
    top.push_back({FileTree::kRoot, 0, "$OrphanFiles/", true, std::move(o.set)});
  }
  WalkDown(reader, g, table, std::move(top), read, &found);
  return found;
}

bool ExfatOrphanSlotPasses(std::span<const uint8_t, 32> slot, uint32_t lastCluster,
                           uint64_t heapBytes) {
  const uint8_t type = slot[0] & 0x7F;
  if (type == (kFileEntry & 0x7F)) {
    // Created, modified and accessed all zero: no set was ever written there.
    const bool undated =
        std::all_of(slot.begin() + 8, slot.begin() + 20, [](uint8_t b) { return b == 0; });
    return slot[1] >= 2 && slot[1] <= 18 && !undated;
  }
  if (type == (kNameEntry & 0x7F)) return true;
  if (type != (kStreamEntry & 0x7F)) return false;
  const uint32_t first =
      static_cast<uint32_t>(slot[20] | slot[21] << 8 | slot[22] << 16 | uint32_t{slot[23]} << 24);
  uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = length << 8 | slot[24 + i];
  // The first cluster counts only where there are bytes to hold.
  return length <= heapBytes && (length == 0 || (first >= 2 && first <= lastCluster));
}

std::vector<uint32_t> ExfatPredictedClusters(const AllocationTable& table, const ExfatFileSet& set,
                                             uint32_t clusterBytes) {
  const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(set.dataLength, UINT32_MAX));
  if (!set.noFatChain)
    return PredictedClusters(table, set.firstCluster, size, set.IsDirectory(), clusterBytes);
  std::vector<uint32_t> clusters;
  if (!table.IsDataCluster(set.firstCluster) || clusterBytes == 0) return clusters;
  const uint64_t wanted = (set.dataLength + clusterBytes - 1) / clusterBytes;
  const uint64_t end =
      std::min<uint64_t>(uint64_t{set.firstCluster} + wanted, uint64_t{table.LastCluster()} + 1);
  for (uint64_t c = set.firstCluster; c < end; ++c) clusters.push_back(static_cast<uint32_t>(c));
  return clusters;
}
