#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/entry_times.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"

// A directory entry marked deleted (first byte E5h), as it still stands in a live directory,
// or any entry of a deleted directory that could be read again, or an orphan: an entry in free
// space that no directory read reaches (a deleted directory's cluster whose own entry is gone).
struct DeletedEntry {
  // The tree node of the live directory that holds it, or that holds the deleted directories
  // it lies in; the root for an orphan.
  uint32_t directory = 0;
  // How many deleted directories lie between that live directory (for an orphan, the
  // `$OrphanFiles` folder The Sleuth Kit lists it in) and the entry.
  uint32_t depth = 0;
  // Those deleted directories' 8.3 names, each after a "\" ("\?EEP\?UB"), and their long
  // names, each before a "/" ("?EEP/?UB/"); empty at depth 0. An orphan's begin with
  // "\$OrphanFiles" and "$OrphanFiles/".
  std::string insidePath;
  std::string insideLongPath;
  // Found in free space, below `$OrphanFiles`. An orphan at depth 0 is named by its 8.3 name
  // alone, as TSK names it: the long name before it is not taken.
  bool orphan = false;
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
//
// The orphans follow, after the whole tree: free clusters that no read above took are searched
// sector by sector, as The Sleuth Kit searches them. A sector is taken when its first slot
// passes OrphanSlotPasses (an entry, a "." or "..", or a VFAT slot), and in it every entry that
// passes, but "." and "..", VFAT slots and volume labels. An orphan directory is read as a
// deleted one, and the orphans its reading reaches are listed inside it, not beside it. The
// search reads at most kOrphanSearchBytes of free space and keeps at most kMaxOrphans entries.
// `memo`, when given, keeps the search for another walk of the same volume, and tells whether
// it stopped short.
struct OrphanSearchMemo {
  bool searched = false;
  bool cut = false;  // the search stopped at one of its bounds
  struct Slot {
    uint32_t cluster = 0;
    std::array<uint8_t, 32> bytes{};
  };
  std::vector<Slot> slots;  // the entries that pass, in the order they lie in
};
[[nodiscard]] bool ForEachDeletedEntry(SectorReader& reader, const Geometry& geometry,
                                       const AllocationTable& table, const FileTree& tree,
                                       const std::function<void(const DeletedEntry&)>& visit,
                                       bool names = true, OrphanSearchMemo* memo = nullptr);

// How much free space the orphan search reads at most (1 GiB), and how many orphans it keeps
// at most: bounds on a volume of a terabyte, and on one whose free space is all entries (a
// million would take seconds to list).
inline constexpr uint64_t kOrphanSearchBytes = uint64_t{1} << 30;
inline constexpr size_t kMaxOrphans = 100'000;

// The free clusters that no directory read took (`read`), read in runs of consecutive ones of
// up to a megabyte, in cluster order, passing over the holes of a sparse image and reading at
// most kOrphanSearchBytes in all: visit(first, bytes) for each run read, `bytes` its clusters
// from `first`; visit returns false to stop. True when the bound or visit stopped it short.
bool ForEachUnreadFreeRun(SectorReader& reader, const Geometry& geometry,
                          const AllocationTable& table, const ClusterSet& read,
                          const std::function<bool(uint32_t, std::span<const uint8_t>)>& visit);

// Whether a 32-byte slot in free space passes for a directory entry as The Sleuth Kit takes
// one there: attribute bits 40h, 80h and the pair 18h clear; no flag but the two lower-case
// ones; a creation time's hundredths at most 200; a name of characters a DOS name may hold,
// blanks only at the end of each part, the first not blank (E5h and 05h allowed there); the
// creation, access and write times and dates real or zero; a size no larger than the data area
// `dataBytes`; a first cluster of 2 to `lastCluster` or an end-of-chain mark (on FAT12 and
// FAT16 any, where the high word is set), or none for an empty file or a directory that has a
// time. A "." or ".." directory entry passes, and so does a VFAT slot whose order byte is E5h
// or at most 20 (40h aside).
bool OrphanSlotPasses(std::span<const uint8_t, 32> slot, uint64_t dataBytes, FatType type,
                      uint32_t lastCluster);
