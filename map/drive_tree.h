#pragma once

#include <cstdint>
#include <string>

#include "analysis/deleted_map.h"
#include "fs/file_tree.h"
#include "map/fat_table.h"

class DosServices;

// Reads the directory tree of drive (0 = A:) into `tree` through DOS's absolute reads, as the
// core reads it (fs/file_tree.h), over `fat` as LoadFat filled it: the geometry from the boot
// sector LoadFat read (FAT12/FAT16 with DOS's cluster count, FAT32 from its own fields), which
// is not read again. False, and the tree empty, when that boot sector is not usable or a
// directory cannot be read.
[[nodiscard]] bool ReadDriveTree(DosServices& dos, uint8_t drive, const FatTable& fat,
                                 FileTree& tree);
// The predicted clusters of the drive's deleted entries, its directories read again the same
// way; empty when the boot record is not usable.
DeletedClusterMap ReadDriveDeleted(DosServices& dos, uint8_t drive, const FatTable& fat,
                                   const FileTree& tree);

// How the map names an entry: its display name (fs/file_tree.h); with long names the name its
// long path gives it (the long name, else the 8.3 name as its case flags show it), in the
// screen's code page, '?' for a character it has no glyph for.
std::string ShownName(const FileTree& tree, uint32_t node, bool longNames);
// The "\" joined ShownName of each directory from the root down to the node: "" for the root.
// By 8.3 names cut to its first 79 characters, as DOS paths are; by long names whole.
std::string ShownPath(const FileTree& tree, uint32_t node, bool longNames);
