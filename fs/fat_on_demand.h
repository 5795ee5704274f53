#pragma once

#include <cstdint>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/cluster_state.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"
#include "host/table_memory.h"

// A FAT32 volume's active FAT read a piece at a time, when an entry of the piece is first
// asked for, so that a question about a few chains reads their sectors and not 128 MiB. Each
// entry is what AllocationTable::Load gives it, an unreadable sector's entries 0, and the
// table answers as AllocationTable does for the chains (IsDataCluster, Next, State). Once
// half the pieces are read, the rest are read at once, in long transfers: a walk that
// touches most of the FAT reads it as a whole load would.
class FatOnDemand {
 public:
  // Entries of one piece; a multiple of every sector's entries.
  static constexpr uint32_t kPieceEntries = 4096;

  // Nothing is read until an entry is asked for. The reader must outlive the table.
  FatOnDemand(SectorReader& reader, const Geometry& geometry);
  FatOnDemand(const FatOnDemand&) = delete;
  FatOnDemand& operator=(const FatOnDemand&) = delete;

  // True where AllocationTable::Load would load the geometry's FAT (FAT32 with a sector size
  // and FAT sectors).
  static bool Serves(const Geometry& geometry);

  uint32_t LastCluster() const { return last_; }
  bool Empty() const { return false; }
  uint32_t Entry(uint32_t cluster) const {
    if (cluster > last_) return 0;
    const uint32_t piece = cluster / kPieceEntries;
    if (!pieceRead_[piece]) ReadPiece(piece);
    return entries_[cluster];
  }
  ClusterState State(uint32_t cluster) const {
    return cluster < 2 ? ClusterState::Reserved : StateOfValue(Entry(cluster));
  }
  bool IsDataCluster(uint32_t cluster) const { return cluster >= 2 && cluster <= last_; }
  uint32_t Next(uint32_t cluster) const {
    const uint32_t value = Entry(cluster);
    return StateOfValue(value) == ClusterState::Used && IsDataCluster(value) ? value : kNoCluster;
  }

  // Pieces read so far, and in all.
  uint32_t PiecesRead() const { return piecesRead_; }
  uint32_t Pieces() const { return static_cast<uint32_t>(pieceRead_.size()); }

 private:
  // Reads pieces [first, end) that are not read yet: a cache filled behind a const face.
  void ReadPieces(uint32_t first, uint32_t end) const;
  void ReadPiece(uint32_t piece) const;

  SectorReader& reader_;
  Geometry g_;
  uint32_t last_ = 0;
  uint32_t entriesPerSector_ = 0;
  uint32_t sectors_ = 0;  // of the copy, those that hold entries
  // Zeroed storage: only the pages of the pieces read are ever touched.
  mutable std::vector<uint32_t, TableAllocator<uint32_t, true>> entries_;
  mutable std::vector<uint8_t> pieceRead_;
  mutable uint32_t piecesRead_ = 0;
  mutable std::vector<uint8_t> buffer_;
};
