#pragma once

#include <cstdint>
#include <vector>

#include "fs/allocation_table.h"

// What the chain from every cluster of a table looks like, worked out for the whole table in
// one pass: its length, its runs of consecutive clusters and whether one of them starts below
// the cluster before it, exactly as FollowChain's list shows them. Walks that ask about every
// entry ask here rather than following each entry's chain, so that a damaged volume whose many
// entries all run into one long chain costs time in proportion to its clusters.
class ChainFacts {
 public:
  explicit ChainFacts(const AllocationTable& table);
  // ChainLength(table, start); 0 for a start that is no data cluster.
  uint32_t Length(uint32_t start) const { return start < length_.size() ? length_[start] : 0; }
  // The runs of consecutive clusters (a fragment each); 0 for an empty chain.
  uint32_t Fragments(uint32_t start) const { return Length(start) == 0 ? 0 : breaks_[start] + 1; }
  // True when the chain has two or more clusters and one is not the one before it plus 1.
  bool HasGaps(uint32_t start) const { return Fragments(start) > 1; }
  // True when one cluster of the chain is numbered below the one before it.
  bool StepsBackwards(uint32_t start) const {
    return start < backwards_.size() && backwards_[start];
  }

 private:
  std::vector<uint32_t> length_;  // by cluster number
  std::vector<uint32_t> breaks_;  // steps that are not to the next cluster number
  std::vector<bool> backwards_;
};
