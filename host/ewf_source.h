#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/chunk_cache.h"
#include "host/sector_source.h"

// The disk inside an EnCase evidence file (E01 and its .E02... segments, found by libewf's
// glob beside the first), opened read-only through libewf. A chunk that fails its checksum or
// cannot be read fails the read, as a failing sector does. libewf (as Debian builds it) has no
// locks of its own, so reads take turns.
class EwfSource : public SectorSource {
 public:
  // Opens the segments of `path`; nullptr with one line (without the path) when they cannot
  // be opened: a missing segment, a file libewf does not read.
  static std::unique_ptr<EwfSource> Open(const std::string& path, std::string* error);
  ~EwfSource() override;
  EwfSource(const EwfSource&) = delete;
  EwfSource& operator=(const EwfSource&) = delete;
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  void AddFilesRead(std::vector<FileIdentity>* files) const override;
  const std::vector<std::string>& Segments() const { return segments_; }

 private:
  class Handle;  // libewf's handle, closed and freed with it
  EwfSource(std::unique_ptr<Handle> handle, std::vector<std::string> segments, uint64_t size,
            uint64_t chunkBytes);
  bool Fetch(uint64_t offset, std::span<uint8_t> buffer);

  std::unique_ptr<Handle> handle_;
  std::vector<std::string> segments_;
  uint64_t size_;
  ChunkCache cache_;
};
