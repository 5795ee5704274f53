#pragma once

#include <cstdint>

#include "fs/cluster_state.h"

// Blocks of k clusters: when a volume has more clusters than one screen has blocks even at
// 1 x 1 pixels, each block of the map stands for k consecutive clusters (k a power of two),
// block b for clusters b * k to b * k + k - 1. With k = 1 a block is one cluster, as designed.

// The largest k: a block of the most clusters any volume has.
inline constexpr uint32_t kMaxClustersPerBlock = 1u << 28;

// The smallest power of two k that puts clusters 0 to lastCluster on at most `blocksPerScreen`
// blocks: 1 when they fit as they are (and when the screen has no blocks).
uint32_t StartClustersPerBlock(uint32_t lastCluster, uint64_t blocksPerScreen);

// The key `-`: k doubled, but no further than the k that makes the whole volume one block.
uint32_t DoubledClustersPerBlock(uint32_t k, uint32_t lastCluster);
// The key `+`: k halved, never below 1.
uint32_t HalvedClustersPerBlock(uint32_t k);

// The last block that holds a cluster of the volume.
inline uint32_t LastBlock(uint32_t lastCluster, uint32_t k) {
  return lastCluster / k;
}

// What a block shows: the most telling state among its shown clusters (StateWeight), so that a
// bad cluster never disappears at any k; NotShown when none of them is shown. `cluster` is the
// first cluster of the block in that state (the block's first cluster when none is shown): the
// cluster a query of the block answers for.
struct BlockLook {
  ClusterState state = ClusterState::NotShown;
  uint32_t cluster = 0;
};

// The look of the block of clusters first to first + k - 1 (those up to lastCluster), with
// stateOf(c) the state of cluster c and isShown(c) its shown bit. One cluster of k = 1 is its
// own state, or NotShown.
template <typename StateOf, typename IsShown>
BlockLook LookOfBlock(uint32_t first, uint32_t k, uint32_t lastCluster, StateOf stateOf,
                      IsShown isShown) {
  BlockLook look{ClusterState::NotShown, first};
  const uint64_t end =
      uint64_t{first} + k - 1 < lastCluster ? uint64_t{first} + k - 1 : lastCluster;
  for (uint64_t c = first; c <= end; ++c) {
    const auto cluster = static_cast<uint32_t>(c);
    if (!isShown(cluster)) continue;
    const ClusterState s = stateOf(cluster);
    if (StateWeight(s) > StateWeight(look.state)) {
      look = {s, cluster};
      if (s == ClusterState::Bad) break;  // nothing tells more
    }
  }
  return look;
}
