#include "fs/chain.h"

#include <bit>

uint64_t ClusterSet::Count() const {
  uint64_t count = 0;
  // Most words of a large volume's sets are empty, and a bit count without the processor's own
  // instruction is a call.
  for (const uint64_t word : bits_.Words()) {
    if (word != 0) count += static_cast<uint64_t>(std::popcount(word));
  }
  return count;
}
