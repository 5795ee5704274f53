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
