#pragma once

#include <cstdint>
#include <span>

// Where the file-system core reads a volume from: whole sectors of the volume's own size,
// numbered from the volume's first. Implementations bound every read by the volume and by the
// buffer, and never write to the volume.
class SectorReader {
 public:
  virtual ~SectorReader() = default;
  // Reads `count` sectors from `first` into the start of `buffer` (at least count times the
  // sector size); false when any of them cannot be read, the buffer's contents then unknown.
  [[nodiscard]] virtual bool Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) = 0;
};
