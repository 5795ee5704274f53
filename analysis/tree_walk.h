#pragma once

#include <cstdint>

#include "fs/file_tree.h"

// What a walk over the tree tells as it goes, so that a screen can show where it is and a
// report can run without one.
class WalkProgress {
 public:
  virtual ~WalkProgress() = default;
  // The walk goes into directory `node`; its entries come next.
  virtual void Enter(const FileTree& tree, uint32_t node) = 0;
  // The walk is back in directory `node`, after the entries of one of its subdirectories.
  virtual void Back(const FileTree& tree, uint32_t node) = 0;
};

// Visits every entry below directory `from` (not `from` itself), depth first in list order:
// each entry, then, for a directory, Enter, its entries and Back to the directory holding it.
// Iterative, so that a tree of any depth is safe to walk; `progress` may be none.
template <typename Visit>
void WalkTree(const FileTree& tree, uint32_t from, Visit visit, WalkProgress* progress = nullptr);

template <typename Visit>
void WalkTree(const FileTree& tree, uint32_t from, Visit visit, WalkProgress* progress) {
  struct Level {
    uint32_t directory;
    uint32_t next;
  };
  std::vector<Level> stack = {{from, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    const TreeNode& directory = tree[level.directory];
    if (level.next == directory.childCount) {
      stack.pop_back();
      if (!stack.empty() && progress != nullptr) progress->Back(tree, stack.back().directory);
      continue;
    }
    const uint32_t node = directory.firstChild + level.next++;
    visit(node);
    if (!tree[node].IsDirectory()) continue;
    if (progress != nullptr) progress->Enter(tree, node);
    stack.push_back({node, 0});
  }
}
