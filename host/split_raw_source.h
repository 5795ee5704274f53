#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/sector_source.h"

// A raw disk cut into numbered pieces (`split -b` and acquisition tools: disk.001, disk.002,
// ...), read as the one disk they join into. Its reads are positioned, so threads may read it.
class SplitRawSource : public SectorSource {
 public:
  // The pieces that continue `path` when its name ends in a number of at least three digits
  // whose value is 1 ("disk.001", "card_0001") and the next one exists, in order; empty when
  // `path` is not such a first piece. A gap in the numbers ends the list at `*missing` (the
  // first absent name) when a later piece exists.
  static std::vector<std::string> Pieces(const std::string& path, std::string* missing);
  // Opens the pieces; nullptr with one line when one cannot be opened.
  static std::unique_ptr<SplitRawSource> Open(const std::vector<std::string>& pieces,
                                              std::string* error);
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  bool ConcurrentReads() const override { return true; }
  void AddFilesRead(std::vector<FileIdentity>* files) const override;
  // A run that lies inside one piece stands in that piece's file.
  bool FileRunAt(uint64_t offset, uint64_t length, FileRun* run) const override;
  size_t PieceCount() const { return pieces_.size(); }

 private:
  struct Piece {
    std::unique_ptr<FileSource> file;
    uint64_t start = 0;  // where it lies in the joined disk
  };
  explicit SplitRawSource(std::vector<Piece> pieces, uint64_t size)
      : pieces_(std::move(pieces)), size_(size) {}

  std::vector<Piece> pieces_;
  uint64_t size_;
};
