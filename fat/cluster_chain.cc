#include "fat/cluster_chain.h"

namespace {

// Marks the end of a walk; never a cluster number a chain can hold.
constexpr uint32_t kEnd = 0;

bool IsChainCluster(const FatTable& fat, uint32_t cluster) {
  return cluster >= 2 && cluster <= fat.lastCluster && fat.Holds(cluster);
}

// The cluster that follows `cluster` on its chain, or kEnd. A chain ends at a cluster whose
// entry is not a next-cluster number (last in file, free, reserved or bad), and before a
// next-cluster number that is no cluster of the table (0, 1, past lastCluster).
uint32_t Next(const FatTable& fat, uint32_t cluster) {
  const uint32_t value = fat.GetEntry(cluster);
  if (ClassifyEntry(value) != ClusterState::Used) return kEnd;
  return IsChainCluster(fat, value) ? value : kEnd;
}

// The number of distinct clusters on the walk from `start`: up to its end, or up to the first
// cluster met again when it runs into a loop. Brent's cycle search needs no memory of where
// the walk has been and takes time linear in the length.
uint32_t ChainLength(const FatTable& fat, uint32_t start) {
  uint32_t power = 1;
  uint32_t lambda = 1;
  uint32_t tortoise = start;
  uint32_t hare = Next(fat, start);
  uint32_t steps = 1;  // walk positions before hare's
  while (hare != kEnd && hare != tortoise) {
    if (power == lambda) {
      tortoise = hare;
      power *= 2;
      lambda = 0;
    }
    hare = Next(fat, hare);
    ++lambda;
    ++steps;
  }
  if (hare == kEnd) return steps;

  // A loop of length lambda: find where it begins, mu steps from the start.
  tortoise = start;
  hare = start;
  for (uint32_t i = 0; i < lambda; ++i) hare = Next(fat, hare);
  uint32_t mu = 0;
  while (tortoise != hare) {
    tortoise = Next(fat, tortoise);
    hare = Next(fat, hare);
    ++mu;
  }
  return mu + lambda;
}

}  // namespace

ClusterState ClassifyEntry(uint32_t value) {
  return StateOfValue(value);
}

ClusterState StateOf(const FatTable& fat, uint32_t cluster) {
  if (cluster < 2) return ClusterState::Reserved;
  // A cluster number the table does not hold has no entry; it reads as 0.
  if (!fat.Holds(cluster)) return ClusterState::Free;
  return ClassifyEntry(fat.GetEntry(cluster));
}

// Where a broken chain stops: the list holds each cluster once, in chain order, from the start
// to the first cluster whose entry is not a next-cluster number (that cluster included, be its
// entry last-in-file, free, reserved or bad). A next-cluster number outside 2..lastCluster, or
// one that leads back to a cluster already listed, is not followed and not listed. A start
// cluster that is no cluster of the table (0, 1, past lastCluster) gives an empty list.
ClusterList BuildChain(const FatTable& fat, uint32_t start) {
  if (!IsChainCluster(fat, start)) return ClusterList();
  const uint32_t count = ChainLength(fat, start);
  ClusterList list(count);
  uint32_t cluster = start;
  for (uint32_t position = 1; position <= count; ++position) {
    list.SetAt(position, cluster);
    cluster = Next(fat, cluster);
  }
  return list;
}

void MarkByState(FatTable& fat, StateMask mask, bool flag) {
  for (size_t c = 0; c < fat.entries.size(); ++c) {
    const auto state = static_cast<unsigned>(ClassifyEntry(fat.entries[c]));
    if (state < 8 && (mask & (1u << state)) != 0) fat.shown[c] = flag;
  }
  if (fat.Empty()) return;
  // Clusters 0 and 1 count as reserved whatever they hold.
  const bool reservedShown = flag && (mask & StateBit(ClusterState::Reserved)) != 0;
  fat.SetShown(0, reservedShown);
  fat.SetShown(1, reservedShown);
}

void MarkChain(FatTable& fat, uint32_t start, bool flag) {
  const ClusterList chain = BuildChain(fat, start);
  for (uint32_t position = 1; position <= chain.Count(); ++position)
    fat.SetShown(chain.At(position), flag);
}

void MarkAll(FatTable& fat, bool flag) {
  fat.shown.assign(fat.shown.size(), flag);
}
