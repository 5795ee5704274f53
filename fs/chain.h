#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/cluster_flags.h"

// The chain from `start` as it is followed: each cluster once, in chain order, up to and
// including the first cluster whose entry is not a next-cluster number; a next-cluster number
// that is no data cluster, or that leads back to a cluster already on the chain, ends it. A
// start that is no data cluster gives an empty chain.
// `Table` is an AllocationTable or anything that answers IsDataCluster and Next as it does
// (a FAT read on demand).
template <typename Table>
std::vector<uint32_t> FollowChain(const Table& table, uint32_t start);

// FollowChain(table, start).size(), in constant memory.
template <typename Table>
uint32_t ChainLength(const Table& table, uint32_t start);

// A set of clusters, one bit each, from 0 to a last cluster.
class ClusterSet {
 public:
  ClusterSet() = default;
  explicit ClusterSet(uint32_t lastCluster, bool value = false)
      : bits_(size_t{lastCluster} + 1, value) {}
  bool Has(uint32_t cluster) const { return cluster < bits_.size() && bits_[cluster]; }
  void Set(uint32_t cluster, bool value = true) {
    if (cluster < bits_.size()) bits_[cluster] = value;
  }
  void Fill(bool value) { bits_.assign(bits_.size(), value); }
  // Sets clusters [from, to) to `value`, a word at a time; to at most Size().
  void Fill(size_t from, size_t to, bool value) { bits_.Fill(from, to, value); }
  uint32_t LastCluster() const {
    return bits_.empty() ? 0 : static_cast<uint32_t>(bits_.size() - 1);
  }
  size_t Size() const { return bits_.size(); }
  // One bit per cluster from 0, for a caller that keeps its own bits of the same clusters.
  const ClusterFlags& Bits() const { return bits_; }
  // The number of clusters in the set.
  uint64_t Count() const;
  bool operator==(const ClusterSet&) const = default;

 private:
  ClusterFlags bits_;
};

// Walks many chains of one table as one union, each cluster taken once: a walk stops at the
// first cluster an earlier walk took, since everything after it was taken then. So the union
// of any number of chains costs time in proportion to the clusters, however many of them run
// into each other.
template <typename Table = AllocationTable>
class ChainUnion {
 public:
  explicit ChainUnion(const Table& table) : table_(table), taken_(table.LastCluster()) {}
  // Takes the part of the chain from `start` that no earlier walk took, calling
  // visit(cluster, index) for each cluster with its place in that chain (from 0); visit returns
  // false to stop the walk there.
  template <typename Visit>
  void Walk(uint32_t start, Visit visit) {
    if (!table_.IsDataCluster(start)) return;
    uint32_t index = 0;
    // A loop comes back to a cluster this walk took, so it ends the walk as well.
    for (uint32_t at = start; at != kNoCluster && !taken_.Has(at); at = table_.Next(at)) {
      taken_.Set(at);
      if (!visit(at, index++)) return;
    }
  }
  // The clusters taken so far.
  const ClusterSet& Taken() const { return taken_; }
  // Gives the clusters taken to a caller that keeps them; the union is spent.
  ClusterSet ReleaseTaken() && { return std::move(taken_); }

 private:
  const Table& table_;
  ClusterSet taken_;
};

template <typename Table>
std::vector<uint32_t> FollowChain(const Table& table, uint32_t start) {
  std::vector<uint32_t> chain;
  if (!table.IsDataCluster(start)) return chain;
  const uint32_t length = ChainLength(table, start);
  chain.reserve(length);
  for (uint32_t at = start; chain.size() < length; at = table.Next(at)) chain.push_back(at);
  return chain;
}

// The distinct clusters of the walk from `start`: up to its end, or up to the first cluster
// met again when it runs into a loop. Brent's cycle search needs no memory of where the walk
// has been and takes time linear in the length.
template <typename Table>
uint32_t ChainLength(const Table& table, uint32_t start) {
  if (!table.IsDataCluster(start)) return 0;
  uint32_t power = 1;
  uint32_t lambda = 1;
  uint32_t tortoise = start;
  uint32_t hare = table.Next(start);
  uint32_t steps = 1;
  while (hare != kNoCluster && hare != tortoise) {
    if (power == lambda) {
      tortoise = hare;
      power *= 2;
      lambda = 0;
    }
    hare = table.Next(hare);
    ++lambda;
    ++steps;
  }
  if (hare == kNoCluster) return steps;
  // A loop of length lambda: find where it begins, mu steps from the start.
  tortoise = start;
  hare = start;
  for (uint32_t i = 0; i < lambda; ++i) hare = table.Next(hare);
  uint32_t mu = 0;
  while (tortoise != hare) {
    tortoise = table.Next(tortoise);
    hare = table.Next(hare);
    ++mu;
  }
  return mu + lambda;
}
