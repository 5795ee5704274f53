#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/tree_walk.h"
#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/file_tree.h"

class DeletedClusterMap;

// Which clusters the map shows, as its file specification and its keys choose them: the map
// and the picture that --highlight asks for both take them from here, so that the two agree.

// The map's keys that choose the clusters it shows.
enum class ShowKey : uint8_t {
  All,          // A
  Used,         // U
  Free,         // F
  Bad,          // B
  Directories,  // D
  System,       // S
  Hidden,       // H
  ReadOnly,     // W
  Gaps,         // G
  Reverse,      // R
  Lost,         // L
  Deleted,      // E: the predicted clusters of the deleted entries (the design leaves E unused)
};

// The show key that `key` types, a-z as A-Z; none for any other key.
std::optional<ShowKey> ShowKeyOf(char key);

// True for the keys that walk the tree: L checks it, D, S, H, W, G and R search it.
bool WalksTree(ShowKey key);

// Exactly the clusters shown after `key`, whatever was shown before. A, U, F and B by state
// (clusters 0 and 1 counting as Reserved); D, S, H and W the chains of the entries with that
// attribute bit; G the chains with a gap, R those that also step backwards; L the clusters in
// use on no chain; E the clusters of `deleted` (none without it: the caller reads them). A
// FAT32 root's own chain counts as a directory's: D shows it, G and R when it qualifies. The
// walks of the tree tell `progress` where they are.
ClusterSet ClustersShownBy(ShowKey key, const AllocationTable& table, const FileTree& tree,
                           WalkProgress* progress = nullptr,
                           const DeletedClusterMap* deleted = nullptr);

// `fileSpec` with "*.*" after a final backslash (a directory stands for its files), cut to the
// longest file specification.
std::string CompletedSpec(std::string_view fileSpec);

// The clusters a file specification shows at start-up; `fileSpec` as start-up leaves it (upper
// case, expanded to a full path, or a bare drive). Every cluster for a bare drive or no
// file specification; otherwise the chains of the entries (directories too) whose names match its
// name part, in its directory and with `subdirectories` in every directory below; with
// `longNames` long names match too. None, so that what was shown stays, when its directory
// part names nothing or names a file.
std::optional<ClusterSet> ClustersOfSpec(const AllocationTable& table, const FileTree& tree,
                                         std::string_view fileSpec, bool subdirectories,
                                         bool longNames);
