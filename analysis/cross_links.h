#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "analysis/ownership.h"
#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/file_tree.h"

// A run of consecutive clusters that the chains of the same two or more nodes all hold.
struct CrossLink {
  uint32_t first = 0;
  uint32_t clusters = 0;
  std::vector<uint32_t> owners;  // every node whose chain holds them, in tree order
  bool operator==(const CrossLink&) const = default;
};

// Each node's chain is taken as FollowChain gives it, so a loop within one chain is no
// cross-link. All of these cost the clusters and the nodes once, however many chains run into
// one long chain: a node's chain that runs into clusters an earlier node took holds, from
// there, everything those reach, so the cross-linked clusters are those reached from the
// points where chains join.

// A node whose chain, after the clusters its walk of the chains' union took, runs into `at`, a
// cluster an earlier node's walk took.
struct ChainJoin {
  uint32_t node;
  uint32_t at;
};

// The joins in tree order. What one walk takes is never reached from what an earlier walk took,
// so a node whose walk stops at a taken cluster that is not its own shares the whole chain from
// there, as FollowChain lists it, and nothing before it. `held`, when asked for, gets every
// cluster a node's chain holds. `Table` as for FollowChain.
template <typename Table>
std::vector<ChainJoin> ChainJoins(const Table& table, const FileTree& tree,
                                  ClusterSet* held = nullptr) {
  std::vector<ChainJoin> joins;
  if (table.Empty()) return joins;
  ChainUnion chains(table);
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    const uint32_t start = tree[node].startCluster;
    if (!table.IsDataCluster(start)) return true;
    uint32_t walked = 0;
    uint32_t last = start;
    chains.Walk(start, [&](uint32_t at, uint32_t) {
      ++walked;
      last = at;
      return true;
    });
    const uint32_t stop = walked == 0 ? start : table.Next(last);
    if (stop == kNoCluster) return true;
    // A walk that came round to a cluster of its own is a loop: its chain ends there. Going
    // over the walk again costs what it took, so every cluster once in all.
    uint32_t at = start;
    for (uint32_t i = 0; i < walked; ++i, at = table.Next(at)) {
      if (at == stop) return true;
    }
    joins.push_back({node, stop});
    return true;
  });
  if (held != nullptr) *held = std::move(chains).ReleaseTaken();
  return joins;
}

// The clusters reached from the join points: each is on two or more chains.
template <typename Table>
ClusterSet ReachedFromJoins(const Table& table, const std::vector<ChainJoin>& joins) {
  ClusterSet reached(table.Empty() ? 0 : table.LastCluster());
  for (const ChainJoin& join : joins) {
    for (uint32_t at = join.at; at != kNoCluster && !reached.Has(at); at = table.Next(at))
      reached.Set(at);
  }
  return reached;
}

// The number of clusters the chains of two or more nodes hold.
uint64_t CrossLinkedClusters(const AllocationTable& table, const FileTree& tree);
// By node: true when the node's chain holds a cluster another node's chain holds too.
std::vector<bool> CrossLinkedNodes(const AllocationTable& table, const FileTree& tree);

// The cross-linked clusters with their owners. The clusters reached from the join points fall
// apart into runs along the chains, from a join point or a cluster where two ways meet up to
// the next: every cluster of a run has the run's owners. Holds a few words for each node and
// each such run and its pieces of consecutive clusters, never a number for every cluster; the
// owners are gathered only for what is asked.
class CrossLinkMap {
 public:
  CrossLinkMap(const AllocationTable& table, const FileTree& tree);

  bool Shared(uint32_t cluster) const { return shared_.Has(cluster); }
  // CrossLinkedClusters: the clusters Shared holds.
  uint64_t SharedCount() const { return shared_.Count(); }
  // Every cluster some node's chain holds: what the map's walk took anyway, kept for the lost
  // clusters (LostClusters(table, Held())) so that no second walk is needed.
  const ClusterSet& Held() const { return held_; }
  // Every node whose chain holds a cross-linked `cluster`, in tree order; none for another.
  std::vector<uint32_t> OwnersOf(uint32_t cluster) const;
  // Calls visit(link) for each run of consecutive clusters with the same owners, in order of
  // their first cluster.
  template <typename Visit>
  void ForEachLink(Visit visit) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Clusters [first, first + count), all on the run of key `key`.
  struct Piece {
    uint32_t first;
    uint32_t count;
    uint32_t key;
  };
  // The owners of the run of key `key`, in tree order.
  void OwnersOfKey(uint32_t key, std::vector<uint32_t>& owners) const;
  // Two runs with equal owners have equal values.
  std::pair<uint32_t, uint32_t> OwnersClass(uint32_t key) const {
    return {firstOwner_[key], class_[key]};
  }

  std::vector<uint32_t> rank_;  // place of each node in tree order
  ClusterSet held_;
  ClusterSet shared_;
  std::vector<uint32_t> keys_;        // sorted clusters where runs start
  std::vector<uint32_t> next_;        // by key: the key its run leads into, or kNone
  std::vector<uint32_t> loop_;        // by key: a key of its loop, or kNone off loops
  std::vector<uint32_t> firstOwner_;  // by key: the node that took its run first
  std::vector<uint32_t> class_;       // by key: equal for runs reached from the same joins
  std::vector<uint32_t> predFrom_;    // preds_[predFrom_[k], predFrom_[k + 1]) lead into k
  std::vector<uint32_t> preds_;
  std::vector<uint32_t> joinFrom_;  // joined_[joinFrom_[k], joinFrom_[k + 1]) join at k
  std::vector<uint32_t> joined_;
  std::vector<Piece> pieces_;  // in order of their first cluster
};

// The cross-linked clusters of the volume as runs, in order of their first cluster.
std::vector<CrossLink> CrossLinks(const AllocationTable& table, const FileTree& tree);

template <typename Visit>
void CrossLinkMap::ForEachLink(Visit visit) const {
  CrossLink link;
  uint32_t key = kNone;
  auto flush = [&] {
    if (key == kNone) return;
    OwnersOfKey(key, link.owners);
    visit(static_cast<const CrossLink&>(link));
  };
  for (const Piece& p : pieces_) {
    if (key != kNone && uint64_t{link.first} + link.clusters == p.first &&
        OwnersClass(key) == OwnersClass(p.key)) {
      link.clusters += p.count;
      continue;
    }
    flush();
    link.first = p.first;
    link.clusters = p.count;
    key = p.key;
  }
  flush();
}
