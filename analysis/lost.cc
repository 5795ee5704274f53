#include "analysis/lost.h"

#include <algorithm>

#include "analysis/ownership.h"

ClusterSet LostClusters(const AllocationTable& table, const FileTree& tree) {
  if (table.Empty()) return ClusterSet(table.LastCluster());
  ChainUnion chains(table);
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    chains.Walk(tree[node].startCluster, [](uint32_t, uint32_t) { return true; });
    return true;
  });
  return LostClusters(table, chains.Taken());
}

ClusterSet LostClusters(const AllocationTable& table, const ClusterSet& owned) {
  ClusterSet lost(table.LastCluster());
  if (table.Empty()) return lost;
  for (uint32_t c = 2; c <= table.LastCluster(); ++c) {
    const ClusterState state = table.State(c);
    if ((state == ClusterState::Used || state == ClusterState::LastInFile) && !owned.Has(c))
      lost.Set(c);
  }
  return lost;
}

std::vector<LostChain> LostChains(const AllocationTable& table, const ClusterSet& lost) {
  std::vector<LostChain> chains;
  const uint32_t last = std::min(table.LastCluster(), lost.LastCluster());
  if (table.Empty() || lost.Size() == 0) return chains;
  ClusterSet pointedTo(last);
  for (uint32_t c = 2; c <= last; ++c) {
    if (!lost.Has(c)) continue;
    const uint32_t next = table.Next(c);
    if (next != kNoCluster && next != c && lost.Has(next)) pointedTo.Set(next);
  }
  ClusterSet taken(last);
  auto follow = [&](uint32_t first) {
    LostChain chain{first, 0};
    for (uint32_t at = first; at != kNoCluster && at <= last && lost.Has(at) && !taken.Has(at);
         at = table.Next(at)) {
      taken.Set(at);
      ++chain.clusters;
    }
    chains.push_back(chain);
  };
  for (uint32_t c = 2; c <= last; ++c) {
    if (lost.Has(c) && !pointedTo.Has(c)) follow(c);
  }
  // What is left lies on loops that no chain leads into.
  for (uint32_t c = 2; c <= last; ++c) {
    if (lost.Has(c) && !taken.Has(c)) follow(c);
  }
  std::sort(chains.begin(), chains.end(),
            [](const LostChain& a, const LostChain& b) { return a.first < b.first; });
  return chains;
}
