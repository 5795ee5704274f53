#include "analysis/cross_links.h"

#include <algorithm>
#include <bit>
#include <span>
#include <utility>

#include "analysis/ownership.h"
#include "fs/chain.h"

namespace {

// A node whose walk of the chains' union stopped at `at`, a cluster an earlier node's walk
// took: from there on its chain holds what earlier chains hold.
struct Join {
  uint32_t node;
  uint32_t at;
};

}  // namespace

std::vector<CrossLink> CrossLinks(const AllocationTable& table, const FileTree& tree) {
  std::vector<CrossLink> links;
  if (table.Empty()) return links;
  // The union of the chains in tree order, as the owners are found. What one walk takes is
  // never reached from what an earlier walk took, so a walk that stops at a taken cluster that
  // is not its own shares the whole chain from there, as FollowChain lists it, and nothing
  // before it.
  std::vector<uint32_t> rank(tree.Size(), 0);  // place of each node in tree order
  std::vector<Join> joins;
  {
    uint32_t ranked = 0;
    ChainUnion chains(table);
    ForEachInTreeOrder(tree, [&](uint32_t node) {
      rank[node] = ranked++;
      const uint32_t start = tree[node].startCluster;
      if (!table.IsDataCluster(start)) return true;
      uint32_t walked = 0;
      uint32_t last = start;
      chains.Walk(start, [&](uint32_t at, uint32_t) {
        ++walked;
        last = at;
        return true;
      });
      const uint32_t stop = walked == 0 ? start : table.Next(last);
      if (stop == kNoCluster) return true;
      // A walk that came round to a cluster of its own is a loop: its chain ends there.
      if (walked != 0 && ChainLength(table, start) == walked) return true;
      joins.push_back({node, stop});
      return true;
    });
  }
  if (joins.empty()) return links;

  // Every (cluster, node) beyond the first owner, and the clusters they cover.
  std::vector<std::pair<uint32_t, uint32_t>> shared;
  ClusterSet sharedClusters(table.LastCluster());
  uint64_t sharedCount = 0;
  for (const Join& join : joins) {
    const uint32_t length = ChainLength(table, join.at);
    uint32_t at = join.at;
    for (uint32_t i = 0; i < length; ++i, at = table.Next(at)) {
      shared.emplace_back(at, join.node);
      if (!sharedClusters.Has(at)) {
        sharedClusters.Set(at);
        ++sharedCount;
      }
    }
  }
  std::sort(shared.begin(), shared.end());
  shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
  // The first owner of each shared cluster, by its place among the shared clusters (the set
  // bits below it), so that it costs one number a shared cluster and none for the others.
  const std::span<const uint64_t> words = sharedClusters.Bits().Words();
  std::vector<uint32_t> bitsBefore(words.size(), 0);
  for (size_t w = 1; w < words.size(); ++w)
    bitsBefore[w] = bitsBefore[w - 1] + static_cast<uint32_t>(std::popcount(words[w - 1]));
  auto placeOf = [&](uint32_t c) {
    const uint64_t below = (uint64_t{1} << (c % ClusterFlags::kWordBits)) - 1;
    return bitsBefore[c / ClusterFlags::kWordBits] +
           static_cast<uint32_t>(std::popcount(words[c / ClusterFlags::kWordBits] & below));
  };
  std::vector<uint32_t> first(sharedCount, kNoNode);
  ForEachOwnerIn(table, tree, sharedClusters, sharedCount,
                 [&](uint32_t c, const Owner& owner) { first[placeOf(c)] = owner.node; });

  // The owner set of each shared cluster, then runs of consecutive clusters with equal sets.
  uint32_t previous = 0;
  std::vector<uint32_t> owners;
  for (size_t i = 0; i < shared.size();) {
    const uint32_t cluster = shared[i].first;
    owners.clear();
    if (first[placeOf(cluster)] != kNoNode) owners.push_back(first[placeOf(cluster)]);
    const size_t others = owners.size();
    for (; i < shared.size() && shared[i].first == cluster; ++i) owners.push_back(shared[i].second);
    std::sort(owners.begin() + static_cast<std::ptrdiff_t>(others), owners.end(),
              [&](uint32_t a, uint32_t b) { return rank[a] < rank[b]; });
    if (!links.empty() && cluster == previous + 1 && links.back().owners == owners) {
      ++links.back().clusters;
    } else {
      links.push_back({cluster, 1, owners});
    }
    previous = cluster;
  }
  return links;
}
