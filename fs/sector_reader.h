#pragma once

#include <cstdint>
#include <span>

#include "host/sector_source.h"

// Where the file-system core reads a volume from: whole sectors of the volume's own size,
// numbered from the volume's first. Implementations bound every read by the volume and by the
// buffer, and never write to the volume.
class SectorReader {
 public:
  virtual ~SectorReader() = default;
  // Reads `count` sectors from `first` into the start of `buffer` (at least count times the
  // sector size); false when any of them cannot be read, the buffer's contents then unknown.
  [[nodiscard]] virtual bool Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) = 0;
  // True when Read may be called from several threads at once.
  virtual bool ConcurrentReads() const { return false; }
  // Moves `sector` forward past whole sectors that lie in holes of a sparse source (they read
  // as zeros) to one where data may stand; false when only holes follow. Readers that know of
  // no holes leave it where it is.
  virtual bool NextData(uint32_t* sector) const {
    (void)sector;
    return true;
  }
  // Where the `count` sectors from `first` stand as they are in one open file, for a copy
  // the kernel makes; false when they are only to be read (see SectorSource::FileRunAt).
  virtual bool FileRunOf(uint32_t first, uint32_t count, FileRun* run) const {
    (void)first;
    (void)count;
    (void)run;
    return false;
  }
};

// The sectors of a volume that starts `offset` bytes into a source and is `length` bytes long
// (0: to the source's end), in sectors of `sectorSize` bytes: the reader of image files and
// devices for tools, reports and tests. A sector reaching past the volume's end cannot be read.
class VolumeSectorReader : public SectorReader {
 public:
  VolumeSectorReader(SectorSource& source, uint64_t offset, uint64_t length, uint32_t sectorSize)
      : source_(source), offset_(offset), length_(length), sectorSize_(sectorSize) {}
  [[nodiscard]] bool Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) override;
  bool ConcurrentReads() const override { return source_.ConcurrentReads(); }
  bool NextData(uint32_t* sector) const override;
  bool FileRunOf(uint32_t first, uint32_t count, FileRun* run) const override;

 private:
  SectorSource& source_;
  uint64_t offset_;
  uint64_t length_;
  uint32_t sectorSize_;
};
