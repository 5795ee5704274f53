/*
 * Finds the clusters in use that no node's chain holds, then groups them into chains. The tree's
 * chains are merged into one set of owned clusters, and the table is read against that set.
 * LostChains marks the lost clusters that another one leads to, follows from those left unmarked,
 * then picks up the remaining loops.
 */
#include "analysis/lost.h"

#include <algorithm>
#include <bit>
#include <span>

#include "analysis/ownership.h"

namespace {

// Calls visit(c) for each cluster of `set` from 2 to `last`, in order, taking a word of 64
// clusters at a time, so that a large volume with few of them costs little.
template <typename Visit>
void ForEachClusterIn(const ClusterSet& set, uint32_t last, Visit visit) {
  const std::span<const uint64_t> words = set.Bits().Words();
  for (size_t w = 0; w < words.size(); ++w) {
    // Dropping the lowest set bit each time gives the clusters in rising order: bits 10100 in word
    // 1 give 66, then 68.
    for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
      const uint64_t c =
          w * ClusterFlags::kWordBits + static_cast<uint64_t>(std::countr_zero(bits));
      if (c > last) return;
      if (c >= 2) visit(static_cast<uint32_t>(c));
    }
  }
}

}  // namespace

ClusterSet LostClusters(const AllocationTable& table, const FileTree& tree) {
  if (table.Empty()) return ClusterSet(table.LastCluster());
  ChainUnion chains(table);
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    chains.Walk(tree[node].startCluster, [](uint32_t, uint32_t) { return true; });
    return true;
  });
  return LostClusters(table, chains.Taken());
}

ClusterSet LostClusters(const AllocationTable& table, const ClusterSet& owned) {
  ClusterSet lost(table.LastCluster());
  if (table.Empty()) return lost;
  // A run of entries none of which is in use holds no lost cluster.
  const std::span<const uint8_t> runs = table.RunStates();
  constexpr uint8_t kInUse = 1u << static_cast<unsigned>(ClusterState::Used) |
                             1u << static_cast<unsigned>(ClusterState::LastInFile);
  for (uint32_t c = 2; c <= table.LastCluster(); ++c) {
    const size_t run = c / AllocationTable::kRunEntries;
    if (c % AllocationTable::kRunEntries == 0 && run < runs.size() && (runs[run] & kInUse) == 0) {
      // A run that reaches the last cluster ends the scan; stopping here also keeps the addition
      // below from wrapping.
      if (table.LastCluster() - c < AllocationTable::kRunEntries) break;
      c += AllocationTable::kRunEntries - 1;
      continue;
    }
    const ClusterState state = table.State(c);
    if ((state == ClusterState::Used || state == ClusterState::LastInFile) && !owned.Has(c))
      lost.Set(c);
  }
  return lost;
}

std::vector<LostChain> LostChains(const AllocationTable& table, const ClusterSet& lost) {
  std::vector<LostChain> chains;
  const uint32_t last = std::min(table.LastCluster(), lost.LastCluster());
  if (table.Empty() || lost.Size() == 0) return chains;
  ClusterSet pointedTo(last);
  ForEachClusterIn(lost, last, [&](uint32_t c) {
    const uint32_t next = table.Next(c);
    // A cluster that links to itself is not marked by that link, so it can still start a chain.
    if (next != kNoCluster && next != c && lost.Has(next)) pointedTo.Set(next);
  });
  ClusterSet taken(last);
  auto follow = [&](uint32_t first) {
    LostChain chain{first, 0};
    // With 5 and 6 both leading to 7, the walk from 5 takes 5 and 7, and the walk from 6 takes
    // only 6. The same test ends a loop.
    for (uint32_t at = first; at != kNoCluster && at <= last && lost.Has(at) && !taken.Has(at);
         at = table.Next(at)) {
      taken.Set(at);
      ++chain.clusters;
    }
    chains.push_back(chain);
  };
  ForEachClusterIn(lost, last, [&](uint32_t c) {
    if (!pointedTo.Has(c)) follow(c);
  });
  // What is left lies on loops that no chain leads into.
  ForEachClusterIn(lost, last, [&](uint32_t c) {
    // Rising order makes each loop start at its lowest cluster.
    if (!taken.Has(c)) follow(c);
  });
  std::sort(chains.begin(), chains.end(),
            [](const LostChain& a, const LostChain& b) { return a.first < b.first; });
  return chains;
}
