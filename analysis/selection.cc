/*
 * Picks entries of the tree by attribute, fragmentation, name pattern or path, and turns nodes or
 * cluster states into cluster sets. The selectors append nodes as their walk meets them, so the
 * lists come out in tree order. Such a list can go to ClustersOf, which merges the chains so that
 * a shared cluster is held once.
 */
#include "analysis/selection.h"

#include "support/text_utils.h"

std::vector<uint32_t> SelectByAttribute(const FileTree& tree, uint8_t bit, WalkProgress* progress) {
  std::vector<uint32_t> nodes;
  if (tree.Empty()) return nodes;
  WalkTree(
      tree, FileTree::kRoot,
      [&](uint32_t node) {
        // The range test comes first because too large a shift would be undefined. For attr 0x30
        // and bit 4, 0x30 >> 4 is 3, and 3 & 1 takes the entry.
        if (bit < 8 && ((tree[node].attr >> bit) & 1) != 0) nodes.push_back(node);
      },
      progress);
  return nodes;
}

std::vector<uint32_t> SelectFragmented(const FileTree& tree, const ChainFacts& facts,
                                       bool reverseOnly, WalkProgress* progress) {
  std::vector<uint32_t> nodes;
  if (tree.Empty()) return nodes;
  WalkTree(
      tree, FileTree::kRoot,
      [&](uint32_t node) {
        const uint32_t start = tree[node].startCluster;
        if (!facts.HasGaps(start)) return;
        // A chain 5, 6, 9 has a gap but is dropped here under reverseOnly; 5, 6, 3 stays.
        if (reverseOnly && !facts.StepsBackwards(start)) return;
        nodes.push_back(node);
      },
      progress);
  return nodes;
}

std::vector<uint32_t> SelectBySpec(const FileTree& tree, uint32_t directory,
                                   std::string_view pattern, bool subdirectories) {
  std::vector<uint32_t> nodes;
  if (tree.Empty() || directory >= tree.Size() || !tree[directory].IsDirectory()) return nodes;
  struct Level {
    uint32_t directory;
    uint32_t next;
  };
  std::vector<Level> stack = {{directory, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == tree[level.directory].childCount) {
      stack.pop_back();
      continue;
    }
    // next is advanced before the push below, which can move the stack's storage and leave `level`
    // dangling.
    const uint32_t node = tree[level.directory].firstChild + level.next++;
    if (MatchFileName(pattern, DisplayName(tree[node]))) nodes.push_back(node);
    // A directory is entered whether or not its own name matched.
    if (subdirectories && tree[node].IsDirectory()) stack.push_back({node, 0});
  }
  return nodes;
}

ClusterSet ClustersOf(const AllocationTable& table, const FileTree& tree,
                      const std::vector<uint32_t>& nodes) {
  ChainUnion chains(table);
  for (uint32_t node : nodes)
    chains.Walk(tree[node].startCluster, [](uint32_t, uint32_t) { return true; });
  return chains.Taken();
}

ClusterSet OwnedClusters(const AllocationTable& table, const FileTree& tree,
                         WalkProgress* progress) {
  ChainUnion chains(table);
  if (tree.Empty()) return chains.Taken();
  auto take = [&](uint32_t node) {
    chains.Walk(tree[node].startCluster, [](uint32_t, uint32_t) { return true; });
  };
  // WalkTree visits only what lies below the root, so the root's chain is taken separately.
  take(FileTree::kRoot);
  WalkTree(tree, FileTree::kRoot, take, progress);
  return chains.Taken();
}

ClusterSet ClustersInStates(const AllocationTable& table, uint8_t states) {
  ClusterSet set(table.LastCluster());
  if (table.Empty()) return set;
  for (uint32_t c = 0; c <= table.LastCluster(); ++c) {
    const auto state = static_cast<unsigned>(table.State(c));
    // With states 5 (binary 101), clusters in states 0 and 2 are taken.
    if ((states >> state & 1) != 0) set.Set(c);
  }
  return set;
}

uint32_t FindPath(const FileTree& tree, std::string_view path, size_t maxLength) {
  if (tree.Empty()) return kNoNode;
  // The cut comes before the prefix is dropped, so "C:\" uses up 3 of the maxLength characters.
  std::string rest = CutTo(path, maxLength);
  if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
  if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
  uint32_t found = FileTree::kRoot;
  bool inDirectory = true;
  while (!rest.empty() && found != kNoNode) {
    // A file has no entries to look the next component up in.
    if (!inDirectory) return kNoNode;
    const std::string component = UpperCaseStr(SplitFirst(rest, "\\"));
    const uint32_t directory = found;
    // Cleared so that a component without a match ends the loop and kNoNode is returned.
    found = kNoNode;
    const TreeNode& d = tree[directory];
    for (uint32_t i = 0; i < d.childCount; ++i) {
      if (UpperCaseStr(DisplayName(tree[d.firstChild + i])) == component) {
        found = d.firstChild + i;
        break;
      }
    }
    if (found != kNoNode) inDirectory = tree[found].IsDirectory();
  }
  return found;
}
