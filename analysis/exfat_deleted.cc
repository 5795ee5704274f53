#include "analysis/exfat_deleted.h"

#include <algorithm>

#include "analysis/deleted_clusters.h"
#include "fs/chain.h"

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

}  // namespace

std::vector<ExfatDeletedEntry> ExfatDeletedEntries(SectorReader& reader, const Geometry& g,
                                                   const AllocationTable& table,
                                                   const std::vector<ExfatDeletedSet>& deleted) {
  std::vector<ExfatDeletedEntry> found;
  if (g.ClusterBytes() == 0) return found;
  ClusterSet read(table.LastCluster());
  // Depth first with a stack of its own: a hostile volume may nest as deep as it has clusters.
  struct Level {
    std::vector<ExfatDeletedEntry> entries;
    size_t next = 0;
  };
  std::vector<Level> stack;
  Level top;
  for (const ExfatDeletedSet& d : deleted) top.entries.push_back({d.directory, 0, "", d.set});
  stack.push_back(std::move(top));
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    const ExfatDeletedEntry& e = level.entries[level.next++];
    found.push_back(e);
    if (!e.set.IsDirectory()) continue;
    Level inside;
    for (ExfatFileSet& s : ReadAgain(reader, g, table, e.set, read))
      inside.entries.push_back(
          {e.directory, e.depth + 1, e.insidePath + e.set.name + "/", std::move(s)});
    if (!inside.entries.empty()) stack.push_back(std::move(inside));
  }
  return found;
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
