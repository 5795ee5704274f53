#pragma once

#include <cstdint>
#include <vector>

#include "fat/fat_table.h"

enum class ClusterState : uint8_t {
  Free = 0,
  Reserved = 1,
  Bad = 2,
  LastInFile = 3,
  Used = 4,
  NotShown = 5,  // for display only; never produced by the classification
};

// A set of states: bit s stands for state s.
using StateMask = uint8_t;
inline constexpr StateMask StateBit(ClusterState s) {
  return static_cast<StateMask>(1u << static_cast<unsigned>(s));
}

// The chain of one file or directory, positions counted from 1.
class ClusterList {
 public:
  ClusterList() = default;
  explicit ClusterList(uint16_t count) : clusters_(count) {}
  uint16_t Count() const { return static_cast<uint16_t>(clusters_.size()); }
  uint16_t At(uint16_t position) const { return clusters_[position - 1]; }
  void SetAt(uint16_t position, uint16_t cluster) { clusters_[position - 1] = cluster; }

 private:
  std::vector<uint16_t> clusters_;
};

ClusterState ClassifyEntry(uint16_t value);
ClusterState StateOf(const FatTable& fat, uint16_t cluster);
ClusterList BuildChain(const FatTable& fat, uint16_t start);
void MarkByState(FatTable& fat, StateMask mask, bool flag);
void MarkChain(FatTable& fat, uint16_t start, bool flag);
void MarkAll(FatTable& fat, bool flag);
