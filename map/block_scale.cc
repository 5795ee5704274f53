/*
 * Computes clusters-per-block scales by doubling and halving alone, keeping no state between
 * calls.
 */
#include "map/block_scale.h"

uint32_t StartClustersPerBlock(uint32_t lastCluster, uint64_t blocksPerScreen) {
  if (blocksPerScreen == 0) return 1;
  uint32_t k = 1;
  // Blocks needed for clusters 0 to lastCluster: lastCluster div k + 1.
  while (k < kMaxClustersPerBlock && uint64_t{lastCluster / k} + 1 > blocksPerScreen) k *= 2;
  return k;
}

uint32_t DoubledClustersPerBlock(uint32_t k, uint32_t lastCluster) {
  // With lastCluster 100, k = 64 still doubles to 128, where the quotient is 0 and doubling stops.
  if (k >= kMaxClustersPerBlock || lastCluster / k == 0) return k;
  return k * 2;
}

uint32_t HalvedClustersPerBlock(uint32_t k) {
  return k > 1 ? k / 2 : 1;
}
