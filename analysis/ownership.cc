#include "analysis/ownership.h"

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
