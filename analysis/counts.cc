#include "analysis/counts.h"

#include "analysis/tree_walk.h"

uint64_t VolumeCounts::Total() const {
  uint64_t total = 0;
  for (size_t s = 0; s < 5; ++s) total += states[s];
  return total;
}

void CountStates(const AllocationTable& table, VolumeCounts& counts) {
  counts.states.fill(0);
  for (uint32_t c = 2; c <= table.LastCluster(); ++c)
    ++counts.states[static_cast<size_t>(table.State(c))];
}

void CountEntries(const FileTree& tree, const ChainFacts& facts, VolumeCounts& counts) {
  counts.dirClusters = counts.fileClusters = 0;
  counts.directories = counts.files = 0;
  counts.fragmentedDirectories = counts.fragmentedFiles = 0;
  if (tree.Empty()) return;
  WalkTree(tree, FileTree::kRoot, [&](uint32_t node) {
    const TreeNode& n = tree[node];
    const bool directory = n.IsDirectory();
    (directory ? counts.dirClusters : counts.fileClusters) += facts.Length(n.startCluster);
    ++(directory ? counts.directories : counts.files);
    if (facts.HasGaps(n.startCluster))
      ++(directory ? counts.fragmentedDirectories : counts.fragmentedFiles);
  });
}

VolumeCounts CountVolume(const AllocationTable& table, const FileTree& tree) {
  VolumeCounts counts;
  CountStates(table, counts);
  const ChainFacts facts(table);
  CountEntries(tree, facts, counts);
  return counts;
}
