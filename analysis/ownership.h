#pragma once

#include <cstdint>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/file_tree.h"

// The owner of a cluster: the first node, in tree order (the root, then depth first in list
// order, an entry before the entries below it), whose chain holds it, and the cluster's place
// in that chain, from 0. node is kNoNode when no chain holds the cluster.
struct Owner {
  uint32_t node = kNoNode;
  uint32_t index = 0;
  bool Found() const { return node != kNoNode; }
  bool operator==(const Owner&) const = default;
};

// The owner of one cluster. The chains are taken as a union, so the search costs at most the
// volume's clusters and entries once each, however the chains run into each other.
Owner FindOwner(const AllocationTable& table, const FileTree& tree, uint32_t cluster);

// The owners of every cluster at once, in one pass over the tree and the chains.
class OwnerMap {
 public:
  OwnerMap(const AllocationTable& table, const FileTree& tree);
  Owner Of(uint32_t cluster) const {
    if (cluster >= node_.size() || node_[cluster] == kNoNode) return {};
    return {node_[cluster], index_[cluster]};
  }

 private:
  std::vector<uint32_t> node_;
  std::vector<uint32_t> index_;
};

// Calls visit(node) for the root and every node below it in tree order; false from visit stops.
template <typename Visit>
void ForEachInTreeOrder(const FileTree& tree, Visit visit) {
  if (tree.Empty() || !visit(FileTree::kRoot)) return;
  struct Level {
    uint32_t directory;
    uint32_t next;
  };
  std::vector<Level> stack = {{FileTree::kRoot, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == tree[level.directory].childCount) {
      stack.pop_back();
      continue;
    }
    const uint32_t node = tree[level.directory].firstChild + level.next++;
    if (!visit(node)) return;
    if (tree[node].IsDirectory()) stack.push_back({node, 0});
  }
}
