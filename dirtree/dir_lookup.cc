#include "dirtree/dir_lookup.h"

#include <utility>
#include <vector>

#include "fat/cluster_chain.h"
#include "fat/fat_table.h"
#include "support/text_utils.h"

const DirEntry* FindPath(const DirList& root, std::string_view path) {
  std::string rest = CutTo(path, kMaxPath);
  if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
  if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
  const DirList* current = &root;
  const DirEntry* found = root.parent;
  while (!rest.empty() && found != nullptr) {
    // A file has no entries to look the next component up in.
    if (current == nullptr) return nullptr;
    const std::string component = UpperCaseStr(SplitFirst(rest, "\\"));
    found = nullptr;
    for (const auto& entry : current->entries) {
      if (UpperCaseStr(entry->name) == component) {
        found = entry.get();
        break;
      }
    }
    if (found != nullptr) current = found->IsDirectory() ? found->subdir : nullptr;
  }
  return found;
}

std::string ListPath(const DirList& list) {
  return list.parent == nullptr ? std::string() : EntryPath(*list.parent);
}

std::string EntryPath(const DirEntry& entry) {
  // Names from the entry up to the root's child, then joined from the top. The first 79
  // characters of the whole path are what cutting at every level would leave.
  std::vector<const std::string*> names;
  for (const DirEntry* at = &entry; at->owner != nullptr;) {
    names.push_back(&at->name);
    const DirEntry* up = at->owner->parent;
    if (up == nullptr) break;
    at = up;
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend() && path.size() < kMaxPath; ++it) {
    path += '\\';
    path += **it;
  }
  return CutTo(path, kMaxPath);
}

bool ChainContains(const FatTable& fat, const DirEntry& entry, uint32_t cluster) {
  const ClusterList chain = BuildChain(fat, entry.startCluster);
  for (uint32_t i = 1; i <= chain.Count(); ++i) {
    if (chain.At(i) == cluster) return true;
  }
  return false;
}

const DirEntry* FindOwner(const FatTable& fat, const DirList& list, uint32_t cluster) {
  // The chains are taken as a union: a chain that runs into clusters an earlier entry's chain
  // holds cannot hold the cluster there, or that entry would have been the owner. So a damaged
  // tree of many entries cross-linked into one long chain is searched in time bounded by its
  // entries and clusters, not their product.
  TableChainUnion chains(fat);
  // A FAT32 root's own chain is owned by the root entry; elsewhere its start cluster is 0.
  if (list.rootEntry != nullptr && list.rootEntry->startCluster != 0 &&
      chains.Reaches(list.rootEntry->startCluster, cluster))
    return list.rootEntry.get();
  // Each level's list and the position reached in it.
  std::vector<std::pair<const DirList*, size_t>> stack = {{&list, 0}};
  while (!stack.empty()) {
    auto& [current, next] = stack.back();
    if (next == current->entries.size()) {
      stack.pop_back();
      continue;
    }
    const DirEntry& entry = *current->entries[next++];
    if (chains.Reaches(entry.startCluster, cluster)) return &entry;
    if (entry.IsDirectory() && entry.subdir != nullptr) stack.emplace_back(entry.subdir, 0);
  }
  return nullptr;
}

bool HasGaps(const FatTable& fat, const DirEntry& entry) {
  const ClusterList chain = BuildChain(fat, entry.startCluster);
  for (uint32_t i = 2; i <= chain.Count(); ++i) {
    if (chain.At(i) != chain.At(i - 1) + 1) return true;
  }
  return false;
}
