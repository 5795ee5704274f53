#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/deleted_entries.h"
#include "analysis/selection.h"
#include "fs/file_tree.h"

// The entries a file specification names, as the map shows their clusters: the answers about
// entries (files, fragmented, deleted, the cross-links they take part in) hold only those. The
// answers about clusters no entry owns (lost, bad), the summary and --owner stay the volume's.
class EntryFilter {
 public:
  // Every entry: no file specification, or a bare drive.
  EntryFilter() = default;
  // `fileSpec`: full ("A:\DOS\*.COM"), a trailing "\" completed by "*.*". A directory part that
  // names no directory names no entry.
  EntryFilter(const FileTree& tree, std::string_view fileSpec, bool subdirectories, bool longNames);

  bool Names(uint32_t node) const;
  // A deleted entry of the named directory (or, with subdirectories, of one below it) whose
  // name matches, its 8.3 name as DOS matches it, with long names also its deleted long name.
  bool NamesDeleted(const FileTree& tree, const DeletedEntry& entry) const;
  // Whether any of `nodes` is named.
  bool NamesAny(const std::vector<uint32_t>& nodes) const;

 private:
  bool whole_ = true;
  std::vector<bool> named_;       // by node
  uint32_t directory_ = kNoNode;  // where the file specification looks; kNoNode: nowhere
  bool subdirectories_ = false;
  bool longNames_ = false;
  std::optional<NamePattern> pattern_;
};
