#include "analysis/chain_facts.h"

#include <algorithm>

// Every cluster is either on a loop or leads, through clusters off any loop, to the end of its
// chain or into a loop. The chain from a cluster on a loop is the whole loop from there, ending
// just before it comes round again; the chain from any other cluster is that cluster followed
// by the chain from the next one. One walk per cluster not yet known finds both kinds.
ChainFacts::ChainFacts(const AllocationTable& table)
    : length_(size_t{table.LastCluster()} + 1, 0),
      breaks_(length_.size(), 0),
      backwards_(length_.size(), false) {
  const uint32_t last = table.LastCluster();
  if (table.Empty()) return;
  enum : uint8_t { kUnknown, kOnPath, kKnown };
  std::vector<uint8_t> mark(length_.size(), kUnknown);
  std::vector<uint32_t> path;
  auto isBreak = [](uint32_t from, uint32_t to) { return to != from + 1; };
  for (uint32_t first = 2; first <= last; ++first) {
    if (mark[first] != kUnknown) continue;
    path.clear();
    uint32_t at = first;
    while (at != kNoCluster && mark[at] == kUnknown) {
      mark[at] = kOnPath;
      path.push_back(at);
      at = table.Next(at);
    }
    size_t tail = path.size();  // path[0, tail) leads into what `at` is
    if (at != kNoCluster && mark[at] == kOnPath) {
      // A loop: path from `at` to its end. Count its steps that break the run or go back.
      const size_t begin =
          static_cast<size_t>(std::find(path.begin(), path.end(), at) - path.begin());
      const auto length = static_cast<uint32_t>(path.size() - begin);
      uint32_t breaks = 0;
      uint32_t drops = 0;
      for (size_t i = begin; i < path.size(); ++i) {
        const uint32_t next = i + 1 < path.size() ? path[i + 1] : path[begin];
        breaks += isBreak(path[i], next) ? 1 : 0;
        drops += next < path[i] ? 1 : 0;
      }
      // From each cluster of the loop every step is taken but the one that comes back to it.
      for (size_t i = begin; i < path.size(); ++i) {
        const uint32_t before = i > begin ? path[i - 1] : path.back();
        const uint32_t c = path[i];
        length_[c] = length;
        breaks_[c] = breaks - (isBreak(before, c) ? 1 : 0);
        backwards_[c] = drops - (c < before ? 1 : 0) > 0;
        mark[c] = kKnown;
      }
      tail = begin;
    }
    for (size_t i = tail; i-- > 0;) {
      const uint32_t c = path[i];
      const uint32_t next = table.Next(c);
      if (next == kNoCluster) {
        length_[c] = 1;
      } else {
        length_[c] = length_[next] + 1;
        breaks_[c] = breaks_[next] + (isBreak(c, next) ? 1 : 0);
        backwards_[c] = backwards_[next] || next < c;
      }
      mark[c] = kKnown;
    }
  }
}
