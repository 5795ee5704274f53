/*
 * Fills a VolumeCounts from two sources: the table gives the clusters by state, the tree and its
 * chain facts give the entries, their clusters and the fragmented ones. CountStates and
 * CountEntries each reset only the fields they fill, so neither wipes the other's results and a
 * reused VolumeCounts starts afresh.
 */
#include "analysis/counts.h"

#include <algorithm>
#include <bit>
#include <span>

#include "analysis/tree_walk.h"

uint64_t VolumeCounts::Total() const {
  uint64_t total = 0;
  for (size_t s = 0; s < 5; ++s) total += states[s];
  return total;
}

void CountStates(const AllocationTable& table, VolumeCounts& counts) {
  const std::span<const uint32_t> entries = table.Entries();
  const std::span<const uint8_t> runs = table.RunStates();
  constexpr size_t kRun = AllocationTable::kRunEntries;
  // The summary is used only when it has one byte for each run, a partial last run included;
  // otherwise every entry is read.
  if (runs.size() != (entries.size() + kRun - 1) / kRun) {
    CountStates(entries, table.LastCluster(), counts);
    return;
  }
  counts.states.fill(0);
  // A run of one state counts its entries without reading them: on a large volume nearly every
  // run is one.
  for (size_t first = 2; first < entries.size();) {
    const size_t run = first / kRun;
    const size_t end = std::min(entries.size(), (run + 1) * kRun);
    // The place of the single bit is the state's index: a byte of 4 adds to states[2]. The first
    // run counts two fewer, as it starts at cluster 2.
    if (std::has_single_bit(runs[run])) {
      counts.states[static_cast<size_t>(std::countr_zero(runs[run]))] += end - first;
    } else {
      for (size_t c = first; c < end; ++c)
        ++counts.states[static_cast<size_t>(StateOfValue(entries[c]))];
    }
    first = end;
  }
}

void CountStates(std::span<const uint32_t> entries, uint32_t lastCluster, VolumeCounts& counts) {
  counts.states.fill(0);
  const uint64_t held = std::min<uint64_t>(uint64_t{lastCluster} + 1, entries.size());
  for (uint64_t c = 2; c < held; ++c)
    ++counts.states[static_cast<size_t>(StateOfValue(entries[static_cast<size_t>(c)]))];
  // With lastCluster 9 and 6 entries, clusters 6 to 9 add 10 - 6 = 4 free. With one entry the max
  // leaves out cluster 1, giving 8. Without the check on lastCluster, 0 would make the subtraction
  // wrap.
  if (lastCluster >= 2 && held < uint64_t{lastCluster} + 1)
    counts.states[static_cast<size_t>(ClusterState::Free)] +=
        uint64_t{lastCluster} + 1 - std::max<uint64_t>(held, 2);
}

void CountEntries(const FileTree& tree, const ChainFacts& facts, VolumeCounts& counts) {
  counts.dirClusters = counts.fileClusters = 0;
  counts.directories = counts.files = 0;
  counts.fragmentedDirectories = counts.fragmentedFiles = 0;
  if (tree.Empty()) return;
  counts.dirClusters = facts.Length(tree[FileTree::kRoot].startCluster);
  WalkTree(tree, FileTree::kRoot, [&](uint32_t node) {
    const TreeNode& n = tree[node];
    const bool directory = n.IsDirectory();
    ++(directory ? counts.directories : counts.files);
    // Most entries of a large tree are empty files, whose chain needs no look-up.
    if (n.startCluster == 0) return;
    const ChainFacts::Facts f = facts.Of(n.startCluster);
    (directory ? counts.dirClusters : counts.fileClusters) += f.length;
    if (f.length > 1 && f.breaks > 0)
      ++(directory ? counts.fragmentedDirectories : counts.fragmentedFiles);
  });
}

VolumeCounts CountVolume(const AllocationTable& table, const FileTree& tree) {
  VolumeCounts counts;
  CountStates(table, counts);
  // Made from the same tree, so each data cluster the entries start at is a key and Of finds its
  // facts without following the chain.
  const ChainFacts facts(table, tree);
  CountEntries(tree, facts, counts);
  return counts;
}
