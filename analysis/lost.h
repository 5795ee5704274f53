#pragma once

#include <cstdint>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/file_tree.h"

// The clusters in use (Used or LastInFile) that lie on the chain of no node of the tree.
ClusterSet LostClusters(const AllocationTable& table, const FileTree& tree);
// The same, given the clusters the tree's chains hold (OwnedClusters).
ClusterSet LostClusters(const AllocationTable& table, const ClusterSet& owned);

// One lost chain: lost clusters followed from `first` as far as they stay lost.
struct LostChain {
  uint32_t first = 0;
  uint32_t clusters = 0;
  bool operator==(const LostChain&) const = default;
};

// The lost chains, as fsck.fat counts them: each starts at a lost cluster that no other lost
// cluster points to and takes the lost clusters it leads through that no chain took before; a
// loop of lost clusters that nothing leads into is one chain, from its lowest cluster. In order
// of their first cluster; the chains' clusters together are exactly `lost`.
std::vector<LostChain> LostChains(const AllocationTable& table, const ClusterSet& lost);
