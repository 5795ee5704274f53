#include "analysis/chain_facts.h"

#include <algorithm>

#include "fs/chain.h"
#include "fs/cluster_flags.h"

namespace {

bool IsBreak(uint32_t from, uint32_t to) {
  return to != from + 1;
}

std::vector<uint32_t> EveryCluster(const AllocationTable& table) {
  std::vector<uint32_t> all;
  if (table.Empty()) return all;
  all.reserve(table.LastCluster() + 1);
  for (uint32_t c = 0; c <= table.LastCluster(); ++c) all.push_back(c);
  return all;
}

// The data clusters among the nodes' starts, in node order: most entries of a large tree are
// empty files, whose start Build would pass over.
std::vector<uint32_t> StartsOf(const AllocationTable& table, const FileTree& tree) {
  std::vector<uint32_t> starts;
  for (uint32_t node = 0; node < tree.Size(); ++node) {
    const uint32_t start = tree[node].startCluster;
    if (table.IsDataCluster(start)) starts.push_back(start);
  }
  return starts;
}

}  // namespace

ChainFacts::ChainFacts(const AllocationTable& table) : table_(table) {
  Build(EveryCluster(table));
}

ChainFacts::ChainFacts(const AllocationTable& table, std::span<const uint32_t> starts)
    : table_(table) {
  Build(starts);
}

ChainFacts::ChainFacts(const AllocationTable& table, const FileTree& tree) : table_(table) {
  Build(StartsOf(table, tree));
}

// The clusters the starts reach form chains that run into each other or into loops. The keys
// are the starts and every cluster a second way reaches (where two chains meet, or a chain
// comes round to itself): each other reached cluster has one way in, so the reached clusters
// fall apart into runs from a key up to the next key or the end, each walked once. The keys,
// linked by their runs, make a small table of the same shape, whose facts come as the facts of
// every cluster of a table do: every key is on a loop or leads to the end or into a loop; the
// chain from a key on a loop is the whole loop from there, ending just before it comes round
// again.
void ChainFacts::Build(std::span<const uint32_t> starts) {
  if (table_.Empty()) return;
  const uint32_t last = table_.LastCluster();
  ClusterFlags reached(size_t{last} + 1, false);
  ClusterFlags key(size_t{last} + 1, false);
  auto addKey = [&](uint32_t c) {
    if (key[c]) return;
    key[c] = true;
    keys_.push_back(c);
  };
  for (uint32_t start : starts) {
    if (!table_.IsDataCluster(start)) continue;
    addKey(start);
    for (uint32_t at = start; at != kNoCluster; at = table_.Next(at)) {
      if (reached[at]) {
        if (at != start) addKey(at);
        break;
      }
      reached[at] = true;
    }
  }
  std::sort(keys_.begin(), keys_.end());
  auto indexOf = [&](uint32_t c) {
    return static_cast<uint32_t>(std::lower_bound(keys_.begin(), keys_.end(), c) - keys_.begin());
  };

  // Each key's run: its clusters, the breaks and drops inside it, and the step into the next key.
  constexpr uint32_t kNone = UINT32_MAX;
  struct Run {
    uint32_t length = 1;
    uint32_t breaks = 0;
    uint32_t drops = 0;
    uint32_t next = kNone;  // index of the key the run leads into
    bool stepBreaks = false;
    bool stepDrops = false;
    uint32_t last = 0;  // the run's last cluster, where a run that leads into no key ends
  };
  const auto count = static_cast<uint32_t>(keys_.size());
  std::vector<Run> runs(count);
  for (uint32_t i = 0; i < count; ++i) {
    Run& run = runs[i];
    uint32_t at = keys_[i];
    for (uint32_t next = table_.Next(at); next != kNoCluster; at = next, next = table_.Next(at)) {
      if (key[next]) {
        run.next = indexOf(next);
        run.stepBreaks = IsBreak(at, next);
        run.stepDrops = next < at;
        break;
      }
      ++run.length;
      run.breaks += IsBreak(at, next) ? 1 : 0;
      run.drops += next < at ? 1 : 0;
    }
    run.last = at;
  }
  key = {};
  reached = {};

  facts_.assign(count, Facts{});
  enum : uint8_t { kUnknown, kOnPath, kKnown };
  std::vector<uint8_t> mark(count, kUnknown);
  std::vector<uint32_t> path;
  for (uint32_t first = 0; first < count; ++first) {
    if (mark[first] != kUnknown) continue;
    path.clear();
    uint32_t at = first;
    while (at != kNone && mark[at] == kUnknown) {
      mark[at] = kOnPath;
      path.push_back(at);
      at = runs[at].next;
    }
    size_t tail = path.size();  // path[0, tail) leads into what `at` is
    if (at != kNone && mark[at] == kOnPath) {
      const size_t begin =
          static_cast<size_t>(std::find(path.begin(), path.end(), at) - path.begin());
      uint32_t length = 0;
      uint32_t breaks = 0;
      uint32_t drops = 0;
      for (size_t i = begin; i < path.size(); ++i) {
        const Run& run = runs[path[i]];
        length += run.length;
        breaks += run.breaks + (run.stepBreaks ? 1 : 0);
        drops += run.drops + (run.stepDrops ? 1 : 0);
      }
      // From each key of the loop every step is taken but the one that comes back to it.
      for (size_t i = begin; i < path.size(); ++i) {
        const Run& before = runs[i > begin ? path[i - 1] : path.back()];
        Facts& f = facts_[path[i]];
        f.length = length;
        f.breaks = breaks - (before.stepBreaks ? 1 : 0);
        f.backwards = drops - (before.stepDrops ? 1 : 0) > 0;
        f.end = End::Loop;
        f.endCluster = keys_[path[i]];
        mark[path[i]] = kKnown;
      }
      tail = begin;
    }
    for (size_t i = tail; i-- > 0;) {
      const Run& run = runs[path[i]];
      Facts& f = facts_[path[i]];
      f = {run.length, run.breaks, run.drops > 0};
      if (run.next != kNone) {
        const Facts& after = facts_[run.next];
        f.length += after.length;
        f.breaks += (run.stepBreaks ? 1 : 0) + after.breaks;
        f.backwards = f.backwards || run.stepDrops || after.backwards;
        // A tail into a loop comes back where the loop's chain does.
        f.end = after.end;
        f.endCluster = after.endCluster;
      } else {
        const Ending ending = EndAt(run.last);
        f.end = ending.how;
        f.endCluster = ending.cluster;
      }
      mark[path[i]] = kKnown;
    }
  }
}

ChainFacts::Ending ChainFacts::EndAt(uint32_t last) const {
  switch (table_.State(last)) {
    case ClusterState::LastInFile:
      return {End::LastInFile, last};
    case ClusterState::Used:
      return {End::LeavesVolume, last};
    default:
      return {End::RunsInto, last};
  }
}

ChainFacts::Facts ChainFacts::Of(uint32_t start) const {
  if (!table_.IsDataCluster(start)) return {};
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), start);
  if (it != keys_.end() && *it == start) return facts_[static_cast<size_t>(it - keys_.begin())];
  const std::vector<uint32_t> chain = FollowChain(table_, start);
  Facts f{static_cast<uint32_t>(chain.size()), 0, false};
  for (size_t i = 1; i < chain.size(); ++i) {
    f.breaks += IsBreak(chain[i - 1], chain[i]) ? 1 : 0;
    f.backwards = f.backwards || chain[i] < chain[i - 1];
  }
  const uint32_t next = table_.Next(chain.back());
  const Ending ending = next != kNoCluster ? Ending{End::Loop, next} : EndAt(chain.back());
  f.end = ending.how;
  f.endCluster = ending.cluster;
  return f;
}
