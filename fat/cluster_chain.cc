#include "fat/cluster_chain.h"

#include <algorithm>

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

// Every cluster is either on a loop or leads, through clusters off any loop, to the end of its
// chain or into a loop. The chain from a cluster on a loop is the whole loop from there, ending
// just before it comes round again; the chain from any other cluster is that cluster followed
// by the chain from the next one. One walk per cluster not yet known finds both kinds.
TableChainFacts::TableChainFacts(const FatTable& fat) : facts_(size_t{fat.lastCluster} + 1) {
  const uint32_t last = fat.lastCluster;
  enum : uint8_t { kUnknown, kOnPath, kKnown };
  std::vector<uint8_t> mark(facts_.size(), kUnknown);
  std::vector<uint32_t> path;
  auto step = [&](uint32_t from, uint32_t to, bool& gaps, bool& backwards) {
    gaps = gaps || to != from + 1;
    backwards = backwards || to < from;
  };
  for (uint32_t first = 2; first <= last && fat.Holds(first); ++first) {
    if (mark[first] != kUnknown) continue;
    path.clear();
    uint32_t at = first;
    while (at != kEnd && mark[at] == kUnknown) {
      mark[at] = kOnPath;
      path.push_back(at);
      at = Next(fat, at);
    }
    size_t tail = path.size();  // path[0, tail) leads into what `at` is
    if (at != kEnd && mark[at] == kOnPath) {
      // A loop: path from `at` to its end. Count its steps that break the run or go back.
      const size_t begin =
          static_cast<size_t>(std::find(path.begin(), path.end(), at) - path.begin());
      const size_t length = path.size() - begin;
      uint32_t breaks = 0;
      uint32_t drops = 0;
      for (size_t i = begin; i < path.size(); ++i) {
        const uint32_t next = i + 1 < path.size() ? path[i + 1] : path[begin];
        bool gap = false;
        bool back = false;
        step(path[i], next, gap, back);
        breaks += gap ? 1 : 0;
        drops += back ? 1 : 0;
      }
      // From each cluster of the loop every step is taken but the one that comes back to it.
      for (size_t i = begin; i < path.size(); ++i) {
        const uint32_t before = i > begin ? path[i - 1] : path.back();
        bool gap = false;
        bool back = false;
        step(before, path[i], gap, back);
        Fact& fact = facts_[path[i]];
        fact.length = static_cast<uint32_t>(length);
        fact.gaps = breaks - (gap ? 1 : 0) > 0;
        fact.backwards = drops - (back ? 1 : 0) > 0;
        mark[path[i]] = kKnown;
      }
      tail = begin;
    }
    for (size_t i = tail; i-- > 0;) {
      const uint32_t cluster = path[i];
      const uint32_t next = Next(fat, cluster);
      Fact& fact = facts_[cluster];
      if (next == kEnd) {
        fact = Fact{1, false, false};
      } else {
        const Fact& after = facts_[next];
        fact.length = after.length + 1;
        fact.gaps = after.gaps;
        fact.backwards = after.backwards;
        step(cluster, next, fact.gaps, fact.backwards);
      }
      mark[cluster] = kKnown;
    }
  }
}

uint32_t TableChainFacts::Length(uint32_t start) const {
  return start < facts_.size() ? facts_[start].length : 0;
}

bool TableChainFacts::HasGaps(uint32_t start) const {
  return start < facts_.size() && facts_[start].gaps;
}

bool TableChainFacts::StepsBackwards(uint32_t start) const {
  return start < facts_.size() && facts_[start].backwards;
}

TableChainUnion::TableChainUnion(const FatTable& fat)
    : fat_(fat), taken_(size_t{fat.lastCluster} + 1) {}

template <typename Take>
void TableChainUnion::Walk(uint32_t start, Take take) {
  if (!IsChainCluster(fat_, start)) return;
  // A loop comes back to a cluster this walk took, so it ends the walk as well.
  for (uint32_t at = start; at != kEnd && !taken_[at]; at = Next(fat_, at)) {
    taken_[at] = true;
    if (!take(at)) return;
  }
}

void TableChainUnion::Mark(FatTable& fat, uint32_t start, bool flag) {
  Walk(start, [&](uint32_t cluster) {
    fat.SetShown(cluster, flag);
    return true;
  });
}

bool TableChainUnion::Reaches(uint32_t start, uint32_t cluster) {
  bool found = false;
  Walk(start, [&](uint32_t at) {
    found = at == cluster;
    return !found;
  });
  return found;
}
