#include "fs/chain.h"

#include <bit>

uint64_t ClusterSet::Count() const {
  uint64_t count = 0;
  for (const uint64_t word : bits_.Words()) count += static_cast<uint64_t>(std::popcount(word));
  return count;
}
