/*
 * Turns a volume's deleted entries into two lookups: the set of clusters they are predicted to
 * occupy, and a list that leads from a free cluster to a path. The FAT and exFAT builders differ
 * only in where entries and predictions come from. Both call Add for one entry after another and
 * then Finish, whose sorting the binary search in PathOf depends on.
 */
#include "analysis/deleted_map.h"

#include <algorithm>

#include "analysis/deleted_clusters.h"
#include "analysis/deleted_entries.h"
#include "analysis/exfat_deleted.h"

DeletedClusterMap DeletedClusterMap::Read(SectorReader& reader, const Geometry& geometry,
                                          const AllocationTable& table, const FileTree& tree) {
  DeletedClusterMap map(table);
  static_cast<void>(ForEachDeletedEntry(reader, geometry, table, tree, [&](const DeletedEntry& e) {
    const std::vector<uint32_t> clusters =
        PredictedClusters(table, e.startCluster, e.size, e.IsDirectory(), geometry.ClusterBytes());
    if (clusters.empty()) return;
    map.Add(table, clusters, [&] { return tree.Path(e.directory) + e.insidePath + "\\" + e.name; });
  }));
  map.Finish();
  return map;
}

DeletedClusterMap DeletedClusterMap::OfExfatSets(
    const AllocationTable& table, const std::vector<ExfatDeletedSet>& sets, uint32_t clusterBytes,
    const std::function<std::string(uint32_t)>& directoryPath) {
  DeletedClusterMap map(table);
  for (const ExfatDeletedSet& d : sets) {
    const std::vector<uint32_t> clusters = ExfatPredictedClusters(table, d.set, clusterBytes);
    if (clusters.empty()) continue;
    map.Add(table, clusters, [&] { return directoryPath(d.directory) + "\\" + d.set.name; });
  }
  map.Finish();
  return map;
}

void DeletedClusterMap::Add(const AllocationTable& table, const std::vector<uint32_t>& clusters,
                            const std::function<std::string()>& path) {
  // The index the path will get if it is stored. An entry with no free cluster stores neither pair
  // nor path, so the next entry takes the same index and the pairs stay in step with paths_.
  const auto index = static_cast<uint32_t>(paths_.size());
  bool anyFree = false;
  for (const uint32_t c : clusters) {
    clusters_.Set(c);
    if (table.State(c) != ClusterState::Free) continue;
    free_.emplace_back(c, index);
    anyFree = true;
  }
  if (anyFree) paths_.push_back(path());
}

void DeletedClusterMap::Finish() {
  // Of two entries that predict one cluster, the first added answers for it.
  std::stable_sort(free_.begin(), free_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::optional<std::string> DeletedClusterMap::PathOf(uint32_t cluster) const {
  // Lands on the first of equal clusters. With pairs (7,0), (9,0) and (9,2), cluster 9 gives path
  // 0, while 8 lands on a 9 and gives none.
  const auto it = std::lower_bound(free_.begin(), free_.end(), cluster,
                                   [](const auto& entry, uint32_t c) { return entry.first < c; });
  if (it == free_.end() || it->first != cluster) return std::nullopt;
  return paths_[it->second];
}
