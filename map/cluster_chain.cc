#include "map/cluster_chain.h"

ClusterState StateOf(const FatTable& fat, uint32_t cluster) {
  if (cluster < 2) return ClusterState::Reserved;
  // A cluster number the table does not hold has no entry; it reads as 0.
  if (!fat.Holds(cluster)) return ClusterState::Free;
  return StateOfValue(fat.GetEntry(cluster));
}

void MarkAll(FatTable& fat, bool flag) {
  fat.shown.assign(fat.shown.size(), flag);
}
