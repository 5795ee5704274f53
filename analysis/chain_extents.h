#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/file_tree.h"

// A run of consecutive clusters of a chain, in chain order.
struct ChainExtent {
  uint32_t first = 0;
  uint32_t clusters = 0;
  bool operator==(const ChainExtent&) const = default;
};

// The runs of consecutive clusters of the chains of every node of a tree, exactly as
// FollowChain's list shows them. The reached clusters fall apart into runs from a node's start
// or a cluster where chains meet up to the next such cluster, each walked once here; a chain is
// the runs it passes. So a chain costs the pieces it has and the meeting points it passes, not
// its clusters, however many entries run into one long chain. A run's pieces are kept when
// they are few beside its clusters (a byte a cluster at most), else walked again when asked.
class ChainExtents {
 public:
  ChainExtents(const AllocationTable& table, const FileTree& tree);
  // The runs of the chain from the start of a node (any number; none for no data cluster).
  std::vector<ChainExtent> Of(uint32_t start);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Run {
    uint32_t next = kNone;  // the key the run leads into
    uint32_t length = 1;
    uint32_t piecesFrom = kNone;  // into pieces_, kNone when walked again
    uint32_t piecesTo = 0;
  };
  // Appends the pieces of key k's run to `out`, joining the first to the last of `out` when
  // it goes on from there.
  void AppendRun(uint32_t k, std::vector<ChainExtent>& out) const;

  const AllocationTable& table_;
  std::vector<uint32_t> keys_;  // sorted
  std::vector<Run> runs_;       // by key
  std::vector<ChainExtent> pieces_;
  std::vector<uint32_t> seen_;  // by key: the last Of() that passed it
  uint32_t asked_ = 0;
};
