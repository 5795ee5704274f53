#pragma once

// A test volume mounted as A:, its FAT loaded and its tree read, for the tree's tests.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dirtree/dir_tree.h"
#include "fat/fat_table.h"
#include "platform/dos_services.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/fixture_drive.h"

struct LoadedTree {
  DosServices dos;
  std::shared_ptr<RecordingSource> source;
  FatTable fat;
  DirList root;
  bool fatLoaded = false;
  bool treeRead = false;
};

inline std::unique_ptr<LoadedTree> LoadTree(std::vector<uint8_t> bytes) {
  auto tree = std::make_unique<LoadedTree>();
  tree->source = MountBytes(tree->dos, 0, std::move(bytes));
  tree->fatLoaded = LoadFat(tree->dos, 0, tree->fat);
  if (tree->fatLoaded) tree->treeRead = ReadDirList(tree->dos, 0, tree->fat, tree->root);
  return tree;
}

inline std::unique_ptr<LoadedTree> LoadTree(const FatImage& image) {
  return LoadTree(image.Bytes());
}

// The display names of a list, in list order.
inline std::vector<std::string> Names(const DirList& list) {
  std::vector<std::string> names;
  for (const auto& entry : list.entries) names.push_back(entry->name);
  return names;
}

// The entry of `list` with exactly that display name, or none.
inline const DirEntry* Child(const DirList& list, std::string_view name) {
  for (const auto& entry : list.entries) {
    if (entry->name == name) return entry.get();
  }
  return nullptr;
}
