#include "fs/chain.h"

#include <algorithm>
#include <bit>

std::vector<uint32_t> FollowChain(const AllocationTable& table, uint32_t start) {
  std::vector<uint32_t> chain;
  if (!table.IsDataCluster(start)) return chain;
  const uint32_t length = ChainLength(table, start);
  chain.reserve(length);
  for (uint32_t at = start; chain.size() < length; at = table.Next(at)) chain.push_back(at);
  return chain;
}

// The distinct clusters of the walk from `start`: up to its end, or up to the first cluster
// met again when it runs into a loop. Brent's cycle search needs no memory of where the walk
// has been and takes time linear in the length.
uint32_t ChainLength(const AllocationTable& table, uint32_t start) {
  if (!table.IsDataCluster(start)) return 0;
  uint32_t power = 1;
  uint32_t lambda = 1;
  uint32_t tortoise = start;
  uint32_t hare = table.Next(start);
  uint32_t steps = 1;
  while (hare != kNoCluster && hare != tortoise) {
    if (power == lambda) {
      tortoise = hare;
      power *= 2;
      lambda = 0;
    }
    hare = table.Next(hare);
    ++lambda;
    ++steps;
  }
  if (hare == kNoCluster) return steps;
  // A loop of length lambda: find where it begins, mu steps from the start.
  tortoise = start;
  hare = start;
  for (uint32_t i = 0; i < lambda; ++i) hare = table.Next(hare);
  uint32_t mu = 0;
  while (tortoise != hare) {
    tortoise = table.Next(tortoise);
    hare = table.Next(hare);
    ++mu;
  }
  return mu + lambda;
}

uint64_t ClusterSet::Count() const {
  uint64_t count = 0;
  // Most words of a large volume's sets are empty, and a bit count without the processor's own
  // instruction is a call.
  for (const uint64_t word : bits_.Words()) {
    if (word != 0) count += static_cast<uint64_t>(std::popcount(word));
  }
  return count;
}
