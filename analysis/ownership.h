#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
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
// `Table` as for FollowChain.
template <typename Table>
Owner FindOwner(const Table& table, const FileTree& tree, uint32_t cluster);

// The owners of chosen clusters (any numbers, repeats allowed), each as FindOwner gives it, in
// the order asked: one walk of the chains' union for all of them, ended once each is found. It
// holds a bit a cluster and a few words for each cluster asked, never a number for every one.
template <typename Table>
std::vector<Owner> FindOwners(const Table& table, const FileTree& tree,
                              std::span<const uint32_t> clusters);

// Calls found(cluster, owner) for each cluster of `wanted` that a node's chain holds, with its
// owner as FindOwner gives it, as the walk of the chains' union meets them (each once). `count`
// is the number of clusters in `wanted`: the walk ends when it has met them all.
template <typename Table, typename Found>
void ForEachOwnerIn(const Table& table, const FileTree& tree, const ClusterSet& wanted,
                    uint64_t count, Found found);

// The owners of every cluster at once, in one pass over the tree and the chains; two numbers a
// cluster, so for tests and small volumes.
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

template <typename Table, typename Found>
void ForEachOwnerIn(const Table& table, const FileTree& tree, const ClusterSet& wanted,
                    uint64_t count, Found found) {
  if (count == 0) return;
  ChainUnion chains(table);
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    chains.Walk(tree[node].startCluster, [&](uint32_t at, uint32_t index) {
      if (!wanted.Has(at)) return true;
      found(at, Owner{node, index});
      return --count != 0;
    });
    return count != 0;
  });
}

template <typename Table>
Owner FindOwner(const Table& table, const FileTree& tree, uint32_t cluster) {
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

template <typename Table>
std::vector<Owner> FindOwners(const Table& table, const FileTree& tree,
                              std::span<const uint32_t> clusters) {
  std::vector<Owner> owners(clusters.size());
  std::vector<uint32_t> wanted;
  for (const uint32_t c : clusters) {
    if (table.IsDataCluster(c)) wanted.push_back(c);
  }
  if (wanted.empty()) return owners;
  std::sort(wanted.begin(), wanted.end());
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
    if (table.IsDataCluster(clusters[i])) owners[i] = found[place(clusters[i])];
  }
  return owners;
}
