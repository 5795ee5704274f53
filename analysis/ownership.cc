/*
 * One walk of the tree gives each cluster to the first chain that reaches it; Of then answers by
 * looking up two arrays.
 */
#include "analysis/ownership.h"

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
