/*
 * Answers which node holds a cluster by walking the chains' union in tree order, so the first node
 * to reach a cluster is its owner. A search stops early by returning false twice, from the chain
 * walk and then from the tree walk. OwnerMap never stops early, as it stores the answer for every
 * cluster.
 */
#include "analysis/ownership.h"

#include <algorithm>

Owner FindOwner(const AllocationTable& table, const FileTree& tree, uint32_t cluster) {
  // A chain that runs into clusters an earlier node's chain holds cannot hold the cluster
  // there, or that node would be the owner: so the union of the chains answers.
  Owner owner;
  if (!table.IsDataCluster(cluster)) return owner;
  ChainUnion chains(table);
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    chains.Walk(tree[node].startCluster, [&](uint32_t at, uint32_t index) {
      if (at != cluster) return true;
      owner = {node, index};
      return false;
    });
    return !owner.Found();
  });
  return owner;
}

std::vector<Owner> FindOwners(const AllocationTable& table, const FileTree& tree,
                              std::span<const uint32_t> clusters) {
  std::vector<Owner> owners(clusters.size());
  std::vector<uint32_t> wanted;
  for (const uint32_t c : clusters) {
    if (table.IsDataCluster(c)) wanted.push_back(c);
  }
  if (wanted.empty()) return owners;
  std::sort(wanted.begin(), wanted.end());
  // Repeats must go, since the walk ends after meeting as many clusters as this list holds: for 9,
  // 4, 9 a count of 3 would never be reached.
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  ClusterSet asked(table.LastCluster());
  for (const uint32_t c : wanted) asked.Set(c);
  auto place = [&](uint32_t c) {
    return static_cast<size_t>(std::lower_bound(wanted.begin(), wanted.end(), c) - wanted.begin());
  };
  std::vector<Owner> found(wanted.size());
  ForEachOwnerIn(table, tree, asked, wanted.size(),
                 [&](uint32_t c, const Owner& owner) { found[place(c)] = owner; });
  for (size_t i = 0; i < clusters.size(); ++i) {
    // Clusters that no chain holds keep the default owner, with kNoNode.
    if (table.IsDataCluster(clusters[i])) owners[i] = found[place(clusters[i])];
  }
  return owners;
}

// node_ must stay declared before index_, which takes its size from it.
OwnerMap::OwnerMap(const AllocationTable& table, const FileTree& tree)
    : node_(table.Empty() ? 0 : size_t{table.LastCluster()} + 1, kNoNode), index_(node_.size(), 0) {
  ChainUnion chains(table);
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    chains.Walk(tree[node].startCluster, [&](uint32_t at, uint32_t index) {
      node_[at] = node;
      index_[at] = index;
      return true;
    });
    return true;
  });
}
