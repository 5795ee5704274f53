#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fs/allocation_table.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"

// A directory entry marked deleted (first byte E5h), as it still stands in a live directory.
struct DeletedEntry {
  uint32_t directory = 0;  // the tree node of the directory that holds it
  std::string name;        // 8.3 as stored, "NAME.EXT", the first character "?"
  // UTF-8: the deleted VFAT name before it (whose characters the deletion left), else the 8.3
  // name as shown, with its lower-case flags, the first character "?".
  std::string longName;
  bool hasLongName = false;  // longName is the deleted VFAT name
  uint8_t attr = 0;
  uint32_t startCluster = 0;
  uint32_t size = 0;
};

// Reads the directories of the tree again, in tree order, each cluster once, and calls `visit`
// for every deleted entry before the end mark of its directory. Deleted directories are not
// entered. A directory that cannot be read is passed over; false then, after the others.
// Without `names`, name and longName are left empty, for a caller that wants only the rest.
[[nodiscard]] bool ForEachDeletedEntry(SectorReader& reader, const Geometry& geometry,
                                       const AllocationTable& table, const FileTree& tree,
                                       const std::function<void(const DeletedEntry&)>& visit,
                                       bool names = true);
