#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fs/file_tree.h"

class DosServices;
struct FatTable;
struct DirList;

// One directory entry as stored on the disk: 32 bytes, little-endian, fields at their offsets.
struct RawDirEntry {
  uint8_t name[8];        // 0: blank padded; 00h ends the directory, E5h marks a deleted entry
  uint8_t ext[3];         // 8: blank padded
  uint8_t attr;           // 11
  uint8_t reserved[10];   // 12
  uint16_t time;          // 22: DOS time of last write
  uint16_t date;          // 24: DOS date of last write
  uint16_t startCluster;  // 26: 0 when the entry has no cluster
  uint32_t size;          // 28

  // The entry stored at the start of `bytes` (at least 32 of them).
  static RawDirEntry FromBytes(std::span<const uint8_t> bytes);
};
static_assert(sizeof(RawDirEntry) == kDirEntrySize);
static_assert(offsetof(RawDirEntry, time) == 22 && offsetof(RawDirEntry, startCluster) == 26 &&
              offsetof(RawDirEntry, size) == 28);
static_assert(std::endian::native == std::endian::little, "entries are read in place");

// One file or directory of the tree. A directory's entry owns the list of its contents; the
// root entry is the exception, its list being the root DirList, which owns the root entry.
struct DirEntry {
  DirList* owner = nullptr;  // the list holding this entry; none for the root entry
  std::string name;          // display name, at most 12 characters
  uint8_t attr = 0;
  uint32_t timeDate = 0;  // stored time in the low 16 bits, stored date in the high 16 bits
  uint32_t startCluster = 0;
  uint32_t size = 0;
  DirList* subdir = nullptr;             // a directory's contents; none for a file
  std::unique_ptr<DirList> ownedSubdir;  // holds *subdir, for every directory but the root

  bool IsDirectory() const { return (attr & kAttrDirectoryBit) != 0; }
};

// The entries of one directory in CompareEntries order, no two comparing equal. Owns its
// entries (and through them every list below); the root list also owns the root entry. Lists
// are linked to from their entries, so they never move.
struct DirList {
  DirEntry* parent =
      nullptr;  // the directory whose contents these are; the root entry for the root
  std::vector<std::unique_ptr<DirEntry>> entries;
  std::unique_ptr<DirEntry> rootEntry;  // the root list only

  DirList() = default;
  DirList(const DirList&) = delete;
  DirList& operator=(const DirList&) = delete;
  ~DirList();

  // Inserts at the place a binary search finds. An entry equal to one already held is dropped
  // with everything below it; returns whether the entry was kept.
  bool Insert(std::unique_ptr<DirEntry> entry);
  // The same as inserting each of `batch` in turn, in n log n.
  void InsertAll(std::vector<std::unique_ptr<DirEntry>> batch);
};

// Reads the whole tree of drive (0 = A:) into `root`, which it first empties: the root
// directory and every directory below it, each read once. False when the boot record is not
// usable or any directory cannot be read; `root` is then empty.
bool ReadDirList(DosServices& dos, uint8_t drive, const FatTable& fat, DirList& root);

// A new entry for `raw`, to be held by `list` (none for the root entry), with no subdir.
std::unique_ptr<DirEntry> MakeDirEntry(const RawDirEntry& raw, DirList* list);

// -1 when a sorts before b, 1 after, 0 equal: directories first, then by name as unsigned bytes.
int CompareEntries(const DirEntry& a, const DirEntry& b);

// Releases the list's entries and every list below, and the root entry of the root list; the
// list is then empty. Works without recursion, so that no tree is too deep to release.
void ReleaseDirList(DirList& list);
