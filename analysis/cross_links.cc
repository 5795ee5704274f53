#include "analysis/cross_links.h"

#include <algorithm>

#include "analysis/ownership.h"
#include "fs/chain.h"

std::vector<CrossLink> CrossLinks(const AllocationTable& table, const FileTree& tree) {
  std::vector<CrossLink> links;
  if (table.Empty()) return links;
  // First owner of every cluster; a node whose chain meets a cluster an earlier node took
  // shares everything from there on its own chain.
  std::vector<uint32_t> first(size_t{table.LastCluster()} + 1, kNoNode);
  std::vector<std::pair<uint32_t, uint32_t>> shared;  // (cluster, node) beyond the first owner
  std::vector<uint32_t> rank(tree.Size(), 0);         // place of each node in tree order
  uint32_t ranked = 0;
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    rank[node] = ranked++;
    const uint32_t start = tree[node].startCluster;
    if (!table.IsDataCluster(start)) return true;
    uint32_t at = start;
    uint32_t walked = 0;
    for (; at != kNoCluster && first[at] == kNoNode; at = table.Next(at), ++walked)
      first[at] = node;
    if (at == kNoCluster || first[at] == node) return true;
    // The rest of this node's chain, as FollowChain would list it.
    const uint32_t length = ChainLength(table, start);
    for (; walked < length; at = table.Next(at), ++walked) shared.emplace_back(at, node);
    return true;
  });
  if (shared.empty()) return links;
  std::sort(shared.begin(), shared.end());
  shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
  // The owner set of each shared cluster, then runs of consecutive clusters with equal sets.
  uint32_t previous = 0;
  std::vector<uint32_t> owners;
  for (size_t i = 0; i < shared.size();) {
    const uint32_t cluster = shared[i].first;
    owners.assign(1, first[cluster]);
    for (; i < shared.size() && shared[i].first == cluster; ++i) owners.push_back(shared[i].second);
    std::sort(owners.begin() + 1, owners.end(),
              [&](uint32_t a, uint32_t b) { return rank[a] < rank[b]; });
    if (!links.empty() && cluster == previous + 1 && links.back().owners == owners) {
      ++links.back().clusters;
    } else {
      links.push_back({cluster, 1, owners});
    }
    previous = cluster;
  }
  return links;
}
