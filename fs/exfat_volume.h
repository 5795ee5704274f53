#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/cluster_flags.h"
#include "fs/exfat_directory.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"

// An in-use file entry whose set does not hold together: the directory (tree node) and the
// cluster that hold its file entry.
struct ExfatBadSet {
  uint32_t directory = 0;
  uint32_t cluster = 0;
};

// A deleted entry set and the directory that holds it.
struct ExfatDeletedSet {
  uint32_t directory = 0;  // tree node
  ExfatFileSet set;
};

// An exFAT volume read into the core's own values, so that the analysis reads it as it reads
// FAT: a table of one normalised entry per cluster and a tree of its entries.
//
// The table's entries: FFFFFFF7h in the FAT stays bad; a cluster the allocation bitmap leaves
// clear is free (0); an allocated cluster of a stream stored without a FAT chain reads as if
// chained, the next cluster of its extent or last-in-file at its end, so that owners, chain
// facts and lost clusters follow it as they follow a FAT chain (an extent's FAT entries mean
// nothing and may be stale, so they are not asked); another allocated cluster keeps its FAT
// entry when that is a next-cluster number or end of chain, else it is used with no next (1).
// Two extents that share clusters read as chains that join: where one ends and the other goes
// on, the chain goes on.
//
// The tree: the root, then each directory's entry sets that hold together (checksum included),
// directories first, then by name; the allocation bitmap(s) and up-case table as the root's
// files "$ALLOC_BITMAP" and "$UPCASE_TABLE". Names are long names only; no 8.3 names.
class ExfatVolume {
 public:
  // Reads the FAT, the root, the bitmap and every directory of the volume `geometry`
  // (ExfatGeometry) describes. Each directory cluster is read once, each directory at most its
  // 256 MiB. False with a reason when the FAT or the root cannot be read.
  [[nodiscard]] bool Load(SectorReader& reader, const Geometry& geometry, std::string* why);

  const AllocationTable& table() const { return table_; }
  const FileTree& tree() const { return tree_; }
  AllocationTable TakeTable() { return std::move(table_); }
  FileTree TakeTree() { return std::move(tree_); }
  // A node's data length (directories too); the tree's 32-bit size is cut at 4 GiB - 1.
  uint64_t Size(uint32_t node) const { return node < sizes_.size() ? sizes_[node] : 0; }
  bool NoFatChain(uint32_t node) const { return node < noFatChain_.size() && noFatChain_[node]; }
  const std::vector<ExfatDeletedSet>& Deleted() const { return deleted_; }
  const std::optional<ExfatStream>& Bitmap() const { return bitmap_; }
  const std::optional<ExfatStream>& Upcase() const { return upcase_; }
  const std::string& Label() const { return label_; }
  // The bitmap could be read to cover every cluster; where it could not, clusters are taken
  // as allocated, never as free.
  bool BitmapWhole() const { return bitmapWhole_; }
  // In-use file entries whose set failed (count, checksum, names), in the order read.
  uint32_t BadSets() const { return static_cast<uint32_t>(badSets_.size()); }
  const std::vector<ExfatBadSet>& BadSetPlaces() const { return badSets_; }

 private:
  class Reader;
  AllocationTable table_;
  FileTree tree_;
  std::vector<uint64_t> sizes_;
  std::vector<bool> noFatChain_;
  std::vector<ExfatDeletedSet> deleted_;
  std::optional<ExfatStream> bitmap_;
  std::optional<ExfatStream> upcase_;
  std::string label_;
  bool bitmapWhole_ = false;
  std::vector<ExfatBadSet> badSets_;
};
