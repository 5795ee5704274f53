/*
 * Fills a cache of FAT32 entries from the active FAT, piece by piece, as entries are asked for.
 * The constructor sizes the storage and the flags but reads nothing; Entry calls ReadPiece for an
 * unflagged piece, which chooses between that piece and all of them, and ReadPieces transfers and
 * decodes the sectors. These const methods change mutable members without a lock.
 */
#include "fs/fat_on_demand.h"

#include <algorithm>
#include <span>

#include "fs/fat_codec.h"

FatOnDemand::FatOnDemand(SectorReader& reader, const Geometry& geometry)
    : reader_(reader), g_(geometry), last_(geometry.LastCluster()) {
  entriesPerSector_ = g_.bytesPerSector / 4;
  const uint64_t size = uint64_t{last_} + 1;
  if (entriesPerSector_ != 0) {
    sectors_ = static_cast<uint32_t>(
        std::min<uint64_t>(g_.sectorsPerFat, (size + entriesPerSector_ - 1) / entriesPerSector_));
  }
  entries_.resize(static_cast<size_t>(size));
  pieceRead_.assign(static_cast<size_t>((size + kPieceEntries - 1) / kPieceEntries), 0);
}

bool FatOnDemand::Serves(const Geometry& geometry) {
  return geometry.type == FatType::Fat32 && geometry.bytesPerSector >= 4 &&
         geometry.sectorsPerFat != 0;
}

void FatOnDemand::ReadPiece(uint32_t piece) const {
  // Of ten pieces, five are read singly and the sixth request reads all the rest; a table of one
  // piece is read whole at once.
  if (2 * (uint64_t{piecesRead_} + 1) > pieceRead_.size()) {
    ReadPieces(0, static_cast<uint32_t>(pieceRead_.size()));
  } else {
    ReadPieces(piece, piece + 1);
  }
}

void FatOnDemand::ReadPieces(uint32_t first, uint32_t end) const {
  const uint64_t size = uint64_t{last_} + 1;
  // The sectors' words into their entries, as the whole load decodes them; a sector that
  // cannot be read leaves its entries 0, as the zeroed storage holds them.
  auto take = [&](uint32_t from, uint32_t count) {
    const uint64_t begin = uint64_t{from} * entriesPerSector_;
    // Cuts off the last sector's words beyond the last cluster.
    const uint64_t stop = std::min(size, uint64_t{from + count} * entriesPerSector_);
    if (begin >= stop) return;
    (void)CodecFor(FatType::Fat32)
        .Decode(std::span(buffer_).first(size_t{count} * g_.bytesPerSector),
                static_cast<uint32_t>(begin),
                std::span(entries_).subspan(static_cast<size_t>(begin),
                                            static_cast<size_t>(stop - begin)));
  };
  const uint32_t most = std::max<uint32_t>(1, AllocationTable::kChunkBytes / g_.bytesPerSector);
  const uint32_t sectorsPerPiece = kPieceEntries / entriesPerSector_;
  for (uint32_t p = first; p < end;) {
    if (pieceRead_[p]) {
      ++p;
      continue;
    }
    // Neighbouring unread pieces join into one stretch, flagged before the transfers, so a sector
    // that fails is not tried again by later requests.
    uint32_t q = p;
    while (q < end && !pieceRead_[q]) pieceRead_[q++] = 1;
    piecesRead_ += q - p;
    // With 512-byte sectors a piece is 32 sectors, so piece 3 begins at sector 96. Pieces beyond
    // the FAT's sectors come out empty and read nothing.
    const uint32_t begin =
        static_cast<uint32_t>(std::min<uint64_t>(sectors_, uint64_t{p} * sectorsPerPiece));
    const uint32_t stop =
        static_cast<uint32_t>(std::min<uint64_t>(sectors_, uint64_t{q} * sectorsPerPiece));
    // Transfers as the whole load plans them: never across a multiple of 65,536 sectors, and a
    // failed one read again a sector at a time.
    for (uint32_t from = begin; from < stop;) {
      const uint32_t at = g_.FatStart() + from;
      // A transfer starting at sector FFF0h takes at most 16 sectors.
      const uint32_t count = std::min({most, stop - from, 0x10000 - (at & 0xFFFF)});
      buffer_.resize(size_t{count} * g_.bytesPerSector);
      if (reader_.Read(at, count, buffer_)) {
        take(from, count);
      } else {
        for (uint32_t k = 0; k < count; ++k) {
          if (reader_.Read(at + k, 1, buffer_)) take(from + k, 1);
        }
      }
      from += count;
    }
    p = q;
  }
}
