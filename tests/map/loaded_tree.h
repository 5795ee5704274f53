#pragma once

// A test volume mounted as A:, its FAT loaded and its tree read as the program reads them, for
// the tree's tests.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_tree.h"
#include "map/drive_tree.h"
#include "map/fat_table.h"
#include "pc/dos_services.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/fixture_drive.h"

struct LoadedTree {
  DosServices dos;
  std::shared_ptr<RecordingSource> source;
  FatTable fat;
  FileTree tree;
  bool fatLoaded = false;
  bool treeRead = false;
};

inline std::unique_ptr<LoadedTree> LoadTree(std::vector<uint8_t> bytes) {
  auto loaded = std::make_unique<LoadedTree>();
  loaded->source = MountBytes(loaded->dos, 0, std::move(bytes));
  loaded->fatLoaded = LoadFat(loaded->dos, 0, loaded->fat);
  if (loaded->fatLoaded)
    loaded->treeRead = ReadDriveTree(loaded->dos, 0, loaded->fat, loaded->tree);
  return loaded;
}

inline std::unique_ptr<LoadedTree> LoadTree(const FatImage& image) {
  return LoadTree(image.Bytes());
}

// The display names of directory `directory`'s entries, in list order.
inline std::vector<std::string> Names(const FileTree& tree, uint32_t directory = FileTree::kRoot) {
  std::vector<std::string> names;
  for (const TreeNode& node : tree.Children(directory)) names.push_back(DisplayName(node));
  return names;
}

// The entry of directory `directory` with exactly that display name, or kNoNode.
inline uint32_t Child(const FileTree& tree, uint32_t directory, std::string_view name) {
  const TreeNode& d = tree[directory];
  for (uint32_t i = 0; i < d.childCount; ++i) {
    if (DisplayName(tree[d.firstChild + i]) == name) return d.firstChild + i;
  }
  return kNoNode;
}
inline uint32_t Child(const FileTree& tree, std::string_view name) {
  return Child(tree, FileTree::kRoot, name);
}
