#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fs/allocation_table.h"
#include "fs/entry_times.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"

// A directory entry marked deleted (first byte E5h), as it still stands in a live directory,
// or any entry of a deleted directory that could be read again.
struct DeletedEntry {
  // The tree node of the live directory that holds it, or that holds the deleted directories
  // it lies in.
  uint32_t directory = 0;
  // How many deleted directories lie between that live directory and the entry.
  uint32_t depth = 0;
  // Those deleted directories' 8.3 names, each after a "\" ("\?EEP\?UB"), and their long
  // names, each before a "/" ("?EEP/?UB/"); empty at depth 0.
  std::string insidePath;
  std::string insideLongPath;
  // 8.3 as stored, "NAME.EXT", the first character "?" where the entry is marked deleted.
  std::string name;
  // UTF-8: the deleted VFAT name before it (whose characters the deletion left), else the 8.3
  // name as shown, with its lower-case flags.
  std::string longName;
  bool hasLongName = false;  // longName is the VFAT name
  uint8_t attr = 0;
  uint32_t startCluster = 0;
  uint32_t size = 0;
  StoredTimes times;

  bool IsDirectory() const { return (attr & kAttrDirectoryBit) != 0; }
};

// The name The Sleuth Kit gives a deleted entry (`fls`, `tsk_recover`): its deleted VFAT name,
// else its 8.3 name as shown with the deletion's "?" made "_".
std::string RecoveredName(const DeletedEntry& entry);

// Reads the directories of the tree again, in tree order, each cluster once, and calls `visit`
// for every deleted entry before the end mark of its directory. A deleted directory whose
// first cluster is free and starts with its "." and ".." entries is read again as TSK reads it,
// from that cluster on as far as its predicted clusters stay free, and its entries (deleted or
// not) follow it, depth first; a cluster read once is never read again, so the walk ends. A
// live directory that cannot be read is passed over; false then, after the others. Without
// `names`, the names and paths are left empty, for a caller that wants only the rest.
[[nodiscard]] bool ForEachDeletedEntry(SectorReader& reader, const Geometry& geometry,
                                       const AllocationTable& table, const FileTree& tree,
                                       const std::function<void(const DeletedEntry&)>& visit,
                                       bool names = true);
