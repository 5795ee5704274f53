#include "analysis/cross_links.h"

#include <algorithm>
#include <utility>

#include "analysis/ownership.h"

uint64_t CrossLinkedClusters(const AllocationTable& table, const FileTree& tree) {
  return ReachedFromJoins(table, ChainJoins(table, tree)).Count();
}

std::vector<bool> CrossLinkedNodes(const AllocationTable& table, const FileTree& tree) {
  std::vector<bool> linked(tree.Size(), false);
  const std::vector<ChainJoin> joins = ChainJoins(table, tree);
  if (joins.empty()) return linked;
  for (const ChainJoin& join : joins) linked[join.node] = true;
  // The other owners are those that took the shared clusters first.
  const ClusterSet shared = ReachedFromJoins(table, joins);
  ForEachOwnerIn(table, tree, shared, shared.Count(),
                 [&](uint32_t, const Owner& owner) { linked[owner.node] = true; });
  return linked;
}

// The keys are the join points and the clusters a second way from them reaches (where two
// shared chains meet, or one comes round into a loop): every other shared cluster has one way
// in, so it has the owners of the cluster before it, and the shared clusters fall apart into
// runs from a key to the next. A run's first owner is the same throughout, since a walk of the
// union starts or stops only at a join point. The other owners of a key's run are the nodes
// joining at it and at every key that leads into it; on a loop of keys, those of the whole loop.
CrossLinkMap::CrossLinkMap(const AllocationTable& table, const FileTree& tree) {
  const std::vector<ChainJoin> joins = ChainJoins(table, tree, &held_);
  if (joins.empty()) return;
  // Only the owners of shared clusters are put in tree order: a volume without them needs no
  // number for each node.
  rank_.assign(tree.Size(), 0);
  uint32_t ranked = 0;
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    rank_[node] = ranked++;
    return true;
  });
  const uint32_t last = table.LastCluster();
  shared_ = ClusterSet(last);
  ClusterSet isKey(last);
  auto addKey = [&](uint32_t c) {
    if (isKey.Has(c)) return;
    isKey.Set(c);
    keys_.push_back(c);
  };
  for (const ChainJoin& join : joins) {
    addKey(join.at);
    for (uint32_t at = join.at; at != kNoCluster; at = table.Next(at)) {
      if (shared_.Has(at)) {
        addKey(at);
        break;
      }
      shared_.Set(at);
    }
  }
  std::sort(keys_.begin(), keys_.end());
  auto indexOf = [&](uint32_t c) {
    return static_cast<uint32_t>(std::lower_bound(keys_.begin(), keys_.end(), c) - keys_.begin());
  };
  const auto count = static_cast<uint32_t>(keys_.size());

  // Each key's run, cut into pieces of clusters that step by one up or down.
  next_.assign(count, kNone);
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t low = keys_[k];
    uint32_t high = low;
    int step = 0;
    uint32_t at = low;
    for (uint32_t next = table.Next(at); next != kNoCluster; at = next, next = table.Next(at)) {
      if (isKey.Has(next)) {
        next_[k] = indexOf(next);
        break;
      }
      const int s = next == at + 1 ? 1 : next + 1 == at ? -1 : 0;
      if (s != 0 && (step == 0 || step == s)) {
        step = s;
        (s > 0 ? high : low) = next;
        continue;
      }
      pieces_.push_back({low, high - low + 1, k});
      low = high = next;
      step = 0;
    }
    pieces_.push_back({low, high - low + 1, k});
  }
  std::sort(pieces_.begin(), pieces_.end(),
            [](const Piece& a, const Piece& b) { return a.first < b.first; });

  firstOwner_.assign(count, kNoNode);
  ForEachOwnerIn(table, tree, isKey, count,
                 [&](uint32_t c, const Owner& owner) { firstOwner_[indexOf(c)] = owner.node; });

  joinFrom_.assign(size_t{count} + 1, 0);
  for (const ChainJoin& join : joins) ++joinFrom_[indexOf(join.at) + 1];
  for (uint32_t k = 0; k < count; ++k) joinFrom_[k + 1] += joinFrom_[k];
  joined_.resize(joins.size());
  {
    std::vector<uint32_t> fill(joinFrom_.begin(), joinFrom_.end() - 1);
    for (const ChainJoin& join : joins) joined_[fill[indexOf(join.at)]++] = join.node;
  }
  predFrom_.assign(size_t{count} + 1, 0);
  for (uint32_t k = 0; k < count; ++k) {
    if (next_[k] != kNone) ++predFrom_[next_[k] + 1];
  }
  for (uint32_t k = 0; k < count; ++k) predFrom_[k + 1] += predFrom_[k];
  preds_.resize(predFrom_[count]);
  {
    std::vector<uint32_t> fill(predFrom_.begin(), predFrom_.end() - 1);
    for (uint32_t k = 0; k < count; ++k) {
      if (next_[k] != kNone) preds_[fill[next_[k]]++] = k;
    }
  }

  // The loops of keys, each named by one of its keys.
  loop_.assign(count, kNone);
  {
    enum : uint8_t { kUnknown, kOnPath, kKnown };
    std::vector<uint8_t> mark(count, kUnknown);
    std::vector<uint32_t> path;
    for (uint32_t first = 0; first < count; ++first) {
      path.clear();
      uint32_t at = first;
      while (at != kNone && mark[at] == kUnknown) {
        mark[at] = kOnPath;
        path.push_back(at);
        at = next_[at];
      }
      if (at != kNone && mark[at] == kOnPath) {
        for (auto it = std::find(path.begin(), path.end(), at); it != path.end(); ++it)
          loop_[*it] = at;
      }
      for (const uint32_t k : path) mark[k] = kKnown;
    }
  }

  // How many nodes join at or before each key, off loops from the keys nothing leads into on,
  // and the loop each key leads into. The joins reaching two keys off loops are never the same,
  // since each node's chain goes one way; a key off a loop is reached from the same joins as
  // the loop it leads into only when no more join on the way.
  std::vector<uint64_t> joining(count, 0);
  std::vector<uint32_t> waiting(count, 0);  // preds off loops not yet counted
  std::vector<uint32_t> order;              // the keys off loops, each after its preds
  for (uint32_t k = 0; k < count; ++k) {
    joining[k] = joinFrom_[k + 1] - joinFrom_[k];
    if (next_[k] != kNone && loop_[k] == kNone) ++waiting[next_[k]];
  }
  for (uint32_t k = 0; k < count; ++k) {
    if (loop_[k] == kNone && waiting[k] == 0) order.push_back(k);
  }
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t k = order[i];
    const uint32_t to = next_[k];
    if (to == kNone) continue;
    if (loop_[to] != kNone) {
      joining[loop_[to]] += joining[k];
    } else {
      joining[to] += joining[k];
      if (--waiting[to] == 0) order.push_back(to);
    }
  }
  for (uint32_t k = 0; k < count; ++k) {
    if (loop_[k] != kNone && loop_[k] != k) joining[loop_[k]] += joining[k];
  }
  std::vector<uint32_t> leadsInto(count, kNone);
  for (size_t i = order.size(); i-- > 0;) {
    const uint32_t k = order[i];
    const uint32_t to = next_[k];
    if (to != kNone) leadsInto[k] = loop_[to] != kNone ? loop_[to] : leadsInto[to];
  }
  class_.resize(count);
  for (uint32_t k = 0; k < count; ++k) {
    class_[k] = k;
    if (loop_[k] != kNone) {
      class_[k] = loop_[k];
    } else if (leadsInto[k] != kNone && joining[k] == joining[leadsInto[k]]) {
      class_[k] = leadsInto[k];
    }
  }
}

void CrossLinkMap::OwnersOfKey(uint32_t key, std::vector<uint32_t>& owners) const {
  owners.clear();
  owners.push_back(firstOwner_[key]);
  std::vector<uint32_t> stack;
  if (loop_[key] == kNone) {
    stack.push_back(key);
  } else {
    uint32_t at = key;
    do {
      stack.push_back(at);
      at = next_[at];
    } while (at != key);
  }
  while (!stack.empty()) {
    const uint32_t k = stack.back();
    stack.pop_back();
    owners.insert(owners.end(), joined_.begin() + joinFrom_[k], joined_.begin() + joinFrom_[k + 1]);
    for (uint32_t i = predFrom_[k]; i < predFrom_[k + 1]; ++i) {
      if (loop_[preds_[i]] == kNone) stack.push_back(preds_[i]);
    }
  }
  std::sort(owners.begin(), owners.end(),
            [&](uint32_t a, uint32_t b) { return rank_[a] < rank_[b]; });
}

std::vector<uint32_t> CrossLinkMap::OwnersOf(uint32_t cluster) const {
  std::vector<uint32_t> owners;
  if (!Shared(cluster)) return owners;
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), cluster,
                             [](uint32_t c, const Piece& p) { return c < p.first; });
  if (it == pieces_.begin()) return owners;
  --it;
  if (cluster - it->first < it->count) OwnersOfKey(it->key, owners);
  return owners;
}

std::vector<CrossLink> CrossLinks(const AllocationTable& table, const FileTree& tree) {
  std::vector<CrossLink> links;
  CrossLinkMap(table, tree).ForEachLink([&](const CrossLink& link) { links.push_back(link); });
  return links;
}
