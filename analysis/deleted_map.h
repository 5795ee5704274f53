#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/exfat_volume.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"

// The predicted clusters of every deleted entry of a volume (what the map's E shows), and for
// each free one the deleted entry it would come back to. Owns copies of the paths; a volume
// whose directories cannot all be read again holds what could be.
class DeletedClusterMap {
 public:
  DeletedClusterMap() = default;
  static DeletedClusterMap Read(SectorReader& reader, const Geometry& geometry,
                                const AllocationTable& table, const FileTree& tree);
  // exFAT's deleted entry sets, gathered when its directories were read: each set's clusters
  // as ExfatPredictedClusters predicts them, its path the path `directoryPath` gives its
  // directory's node followed by "\" and its name.
  static DeletedClusterMap OfExfatSets(const AllocationTable& table,
                                       const std::vector<ExfatDeletedSet>& sets,
                                       uint32_t clusterBytes,
                                       const std::function<std::string(uint32_t)>& directoryPath);

  // Every predicted cluster of every deleted entry.
  const ClusterSet& Clusters() const { return clusters_; }
  // The 8.3 path ("\DOS\?MM386.EXE") of the first deleted entry, in the report's order, whose
  // predicted clusters hold the free cluster `cluster`; none for any other cluster.
  std::optional<std::string> PathOf(uint32_t cluster) const;

 private:
  explicit DeletedClusterMap(const AllocationTable& table) : clusters_(table.LastCluster()) {}
  // Adds an entry's predicted clusters, and its path when a free one answers for it (so that
  // entries whose clusters are all taken cost no path), in the order the answers prefer;
  // Finish after the last.
  void Add(const AllocationTable& table, const std::vector<uint32_t>& clusters,
           const std::function<std::string()>& path);
  void Finish();

  ClusterSet clusters_;
  std::vector<std::pair<uint32_t, uint32_t>> free_;  // (cluster, index in paths_), by cluster
  std::vector<std::string> paths_;
};
