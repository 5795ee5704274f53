#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/file_tree.h"

// What the chains from chosen start clusters look like: their length, their runs of
// consecutive clusters and whether one of them steps below the cluster before it, exactly as
// FollowChain's list shows them. Worked out for all the starts at once in time in proportion to
// the clusters they reach, so that a damaged volume whose many entries all run into one long
// chain costs its clusters once; and in memory of two bits a cluster plus a few words for each
// start and each cluster where chains meet, never a number for every cluster.
class ChainFacts {
 public:
  // How a chain ends: on a last-in-file entry, as a sound chain does, or on the fault that ends
  // it as FollowChain follows it.
  enum class End : uint8_t {
    LastInFile,
    Loop,          // its last cluster leads back to a cluster of the chain
    LeavesVolume,  // its last cluster's next-cluster number is no data cluster
    RunsInto,      // its last cluster is free, bad or reserved
  };
  // Where a chain ends: the cluster it comes back to (Loop), or its last cluster.
  struct Ending {
    End how = End::LastInFile;
    uint32_t cluster = 0;
  };

  // All that is known of one chain.
  struct Facts {
    uint32_t length = 0;
    uint32_t breaks = 0;  // steps that are not to the next cluster number
    bool backwards = false;
    End end = End::LastInFile;
    uint32_t endCluster = 0;
  };

  // The facts of every cluster's chain, each cluster a start.
  explicit ChainFacts(const AllocationTable& table);
  // The facts of the chains from `starts` (any numbers, repeated or not data clusters).
  ChainFacts(const AllocationTable& table, std::span<const uint32_t> starts);
  // The facts of the chains of every node of `tree`, the root's own chain too.
  ChainFacts(const AllocationTable& table, const FileTree& tree);

  // ChainLength(table, start); 0 for a start that is no data cluster.
  // An empty chain (an empty file's) is answered here, without a call: such files can be most of
  // a volume's entries.
  uint32_t Length(uint32_t start) const {
    return table_.IsDataCluster(start) ? Of(start).length : 0;
  }
  // The runs of consecutive clusters (a fragment each); 0 for an empty chain.
  uint32_t Fragments(uint32_t start) const {
    if (!table_.IsDataCluster(start)) return 0;
    const Facts f = Of(start);
    return f.length == 0 ? 0 : f.breaks + 1;
  }
  // True when the chain has two or more clusters and one is not the one before it plus 1.
  bool HasGaps(uint32_t start) const { return Fragments(start) > 1; }
  // True when one cluster of the chain is numbered below the one before it.
  bool StepsBackwards(uint32_t start) const {
    return table_.IsDataCluster(start) && Of(start).backwards;
  }
  // Everything above in one look-up, for a caller that wants several of them: all zero for a
  // start that is no data cluster (its fragments: 0 when the length is, else breaks + 1).
  Facts Of(uint32_t start) const;
  // How the chain from `start` ends; {LastInFile, 0} for an empty chain.
  Ending EndOf(uint32_t start) const {
    if (!table_.IsDataCluster(start)) return {};
    const Facts f = Of(start);
    return {f.end, f.endCluster};
  }

 private:
  // How a chain whose last cluster is `last` ends when nothing brings it back round.
  Ending EndAt(uint32_t last) const;
  void Build(std::span<const uint32_t> starts);

  const AllocationTable& table_;
  std::vector<uint32_t> keys_;  // sorted: the starts and the clusters where chains meet
  std::vector<Facts> facts_;    // by the index of a key
};
