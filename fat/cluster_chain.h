#pragma once

#include <cstdint>
#include <vector>

#include "fat/fat_table.h"
#include "fs/cluster_state.h"

// A set of states: bit s stands for state s.
using StateMask = uint8_t;
inline constexpr StateMask StateBit(ClusterState s) {
  return static_cast<StateMask>(1u << static_cast<unsigned>(s));
}

// The chain of one file or directory, positions counted from 1.
class ClusterList {
 public:
  ClusterList() = default;
  explicit ClusterList(uint32_t count) : clusters_(count) {}
  uint32_t Count() const { return static_cast<uint32_t>(clusters_.size()); }
  uint32_t At(uint32_t position) const { return clusters_[position - 1]; }
  void SetAt(uint32_t position, uint32_t cluster) { clusters_[position - 1] = cluster; }

 private:
  std::vector<uint32_t> clusters_;
};

// The state of a normalised entry value.
ClusterState ClassifyEntry(uint32_t value);
ClusterState StateOf(const FatTable& fat, uint32_t cluster);
ClusterList BuildChain(const FatTable& fat, uint32_t start);
void MarkByState(FatTable& fat, StateMask mask, bool flag);
void MarkChain(FatTable& fat, uint32_t start, bool flag);
void MarkAll(FatTable& fat, bool flag);

// What the chain from every cluster of a table looks like, worked out for the whole table in
// one pass: its length and whether it has a gap or steps backwards, exactly as BuildChain's
// list would show. Walks that ask about every entry of a tree ask here rather than building
// each entry's chain, so that a damaged volume whose many entries all lead into one long chain
// costs time in proportion to its clusters, not to entries times chain length. The table's
// entries must not change while the facts are in use; shown bits may.
class TableChainFacts {
 public:
  explicit TableChainFacts(const FatTable& fat);
  // BuildChain(fat, start).Count().
  uint32_t Length(uint32_t start) const;
  // True when the chain has two or more clusters and one is not the one before it plus 1.
  bool HasGaps(uint32_t start) const;
  // True when one cluster of the chain is numbered below the one before it.
  bool StepsBackwards(uint32_t start) const;

 private:
  struct Fact {
    uint32_t length = 0;  // 0: no chain starts here
    bool gaps = false;
    bool backwards = false;
  };
  std::vector<Fact> facts_;  // by cluster number, 0 to lastCluster
};

// The union of many chains of one table, each cluster taken once. A walk stops at the first
// cluster an earlier walk took: everything after it on the chain was taken then, so the union
// comes out as marking every chain in full would make it, in time bounded by the clusters.
class TableChainUnion {
 public:
  explicit TableChainUnion(const FatTable& fat);
  // MarkChain(fat, start, flag) for the part of the chain not taken before.
  void Mark(FatTable& fat, uint32_t start, bool flag);
  // Takes the chain from start; true when its part not taken before holds `cluster`. With the
  // entries asked in order, the first that gives true is the first whose chain holds it.
  bool Reaches(uint32_t start, uint32_t cluster);

 private:
  template <typename Take>
  void Walk(uint32_t start, Take take);

  const FatTable& fat_;
  std::vector<bool> taken_;  // by cluster number, 0 to lastCluster
};
