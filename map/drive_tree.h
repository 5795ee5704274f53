#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "analysis/deleted_map.h"
#include "fs/allocation_table.h"
#include "fs/file_tree.h"
#include "map/fat_table.h"

class DosServices;

// The program's FAT entries lent to the file-system core's table while the core or the analysis
// layer works on them, and given back when the loan ends: the entries are moved, never copied,
// so the largest thing the program holds is held once. While lent, the FAT's shown bits may be
// used and changed; its entries may not.
class LentTable {
 public:
  explicit LentTable(FatTable& fat) : fat_(fat), table_(std::move(fat.entries)) {}
  ~LentTable() { fat_.entries = table_.TakeEntries(); }
  LentTable(const LentTable&) = delete;
  LentTable& operator=(const LentTable&) = delete;

  const AllocationTable& operator*() const { return table_; }
  const AllocationTable* operator->() const { return &table_; }

 private:
  FatTable& fat_;
  AllocationTable table_;
};

// Reads the directory tree of drive (0 = A:) into `tree` through DOS's absolute reads, as the
// core reads it (fs/file_tree.h), over `fat` as LoadFat filled it: the geometry from the boot
// sector LoadFat read (FAT12/FAT16 with DOS's cluster count, FAT32 from its own fields), which
// is not read again. False, and the tree empty, when that boot sector is not usable or a
// directory cannot be read.
[[nodiscard]] bool ReadDriveTree(DosServices& dos, uint8_t drive, FatTable& fat, FileTree& tree);
// The predicted clusters of the drive's deleted entries, its directories read again the same
// way; empty when the boot record is not usable.
DeletedClusterMap ReadDriveDeleted(DosServices& dos, uint8_t drive, FatTable& fat,
                                   const FileTree& tree);

// How the map names an entry: its display name (fs/file_tree.h); with long names the name its
// long path gives it (the long name, else the 8.3 name as its case flags show it), in the
// screen's code page, '?' for a character it has no glyph for.
std::string ShownName(const FileTree& tree, uint32_t node, bool longNames);
// The "\" joined ShownName of each directory from the root down to the node: "" for the root.
// By 8.3 names cut to its first 79 characters, as DOS paths are; by long names whole.
std::string ShownPath(const FileTree& tree, uint32_t node, bool longNames);
