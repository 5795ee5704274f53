/*
 * Guesses which clusters a deleted entry's data occupied and rates how much of it may still be
 * there. The guess takes free clusters upward from the recorded first one, and the rating counts
 * how many of the predicted clusters the table still shows as free.
 */
#include "analysis/deleted_clusters.h"

#include <algorithm>

std::vector<uint32_t> PredictedClusters(const AllocationTable& table, uint32_t first, uint32_t size,
                                        bool directory, uint32_t clusterBytes) {
  std::vector<uint32_t> clusters;
  if (!table.IsDataCluster(first) || clusterBytes == 0) return clusters;
  // Rounds up in 64 bits, so sizes near 4 GiB do not overflow: 4097 bytes in 4096-byte clusters
  // want 2.
  uint64_t wanted = (uint64_t{size} + clusterBytes - 1) / clusterBytes;
  // A directory's entry records no size; TSK reads one cluster of it.
  if (wanted == 0 && directory) wanted = 1;
  if (wanted == 0) return clusters;
  // Returning the lost first cluster alone makes RecoveryOf count no free cluster and answer
  // Overwritten.
  if (table.State(first) != ClusterState::Free) {
    clusters.push_back(first);
    return clusters;
  }
  const uint32_t last = table.LastCluster();
  clusters.reserve(static_cast<size_t>(std::min<uint64_t>(wanted, last - first + 1)));
  for (uint32_t c = first; clusters.size() < wanted; ++c) {
    if (table.State(c) == ClusterState::Free) clusters.push_back(c);
    // Ends the search at the volume's last cluster, even with fewer found than wanted.
    if (c == last) break;
  }
  return clusters;
}

Recovery RecoveryOf(const AllocationTable& table, const std::vector<uint32_t>& predicted,
                    uint32_t size, bool directory) {
  if (size == 0 && !directory) return Recovery::Empty;
  size_t free = 0;
  for (const uint32_t c : predicted) free += table.State(c) == ClusterState::Free ? 1 : 0;
  // Tested before the comparison below, since an empty prediction would otherwise match 0 with 0
  // and pass as recoverable.
  if (free == 0) return Recovery::Overwritten;
  return free == predicted.size() ? Recovery::Recoverable : Recovery::PartlyOverwritten;
}

const char* RecoveryName(Recovery recovery) {
  switch (recovery) {
    case Recovery::Recoverable:
      return "recoverable";
    case Recovery::PartlyOverwritten:
      return "partly overwritten";
    case Recovery::Overwritten:
      return "overwritten";
    case Recovery::Empty:
      return "empty";
  }
  return "";
}
