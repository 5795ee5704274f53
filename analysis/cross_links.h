#pragma once

#include <cstdint>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/file_tree.h"

// A run of consecutive clusters that the chains of the same two or more nodes all hold.
struct CrossLink {
  uint32_t first = 0;
  uint32_t clusters = 0;
  std::vector<uint32_t> owners;  // every node whose chain holds them, in tree order
  bool operator==(const CrossLink&) const = default;
};

// The cross-linked clusters of the volume as runs, in order of their first cluster. Each node's
// chain is taken as FollowChain gives it, so a loop within one chain is no cross-link. The
// work is the clusters plus, for every node whose chain runs into another's, the shared part.
std::vector<CrossLink> CrossLinks(const AllocationTable& table, const FileTree& tree);
