#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "analysis/chain_facts.h"
#include "fs/allocation_table.h"
#include "fs/file_tree.h"

// The true counts of a volume, in 64 bits: clusters by state, the clusters on the chains of
// directories and of files (a cluster on two chains counts twice; a FAT32 root's own chain is a
// directory's), and the entries below the root with how many of them are fragmented (the root,
// no entry, is not among them).
struct VolumeCounts {
  std::array<uint64_t, 6> states{};  // by ClusterState, clusters 2 to the last
  uint64_t dirClusters = 0;
  uint64_t fileClusters = 0;
  uint64_t directories = 0;
  uint64_t files = 0;
  uint64_t fragmentedDirectories = 0;
  uint64_t fragmentedFiles = 0;

  uint64_t Count(ClusterState state) const { return states[static_cast<size_t>(state)]; }
  // LastInFile + Used.
  uint64_t Used() const { return Count(ClusterState::LastInFile) + Count(ClusterState::Used); }
  // Used - fileClusters - dirClusters: negative when cross-links make the chains hold more.
  int64_t Lost() const {
    return static_cast<int64_t>(Used()) - static_cast<int64_t>(fileClusters + dirClusters);
  }
  // Every data cluster: the last cluster - 1.
  uint64_t Total() const;
};

// Counts clusters by state in one pass over the table.
void CountStates(const AllocationTable& table, VolumeCounts& counts);
// The same over normalised entries held elsewhere, for clusters 2 to lastCluster; a cluster
// past the entries held counts as free, as the table reads it.
void CountStates(std::span<const uint32_t> entries, uint32_t lastCluster, VolumeCounts& counts);
// Counts the entries and the clusters of their chains in one walk over the tree, the root's own
// chain (FAT32; none elsewhere) among the directories' clusters.
void CountEntries(const FileTree& tree, const ChainFacts& facts, VolumeCounts& counts);
// Both, with the chain facts made once.
VolumeCounts CountVolume(const AllocationTable& table, const FileTree& tree);
