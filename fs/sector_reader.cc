/*
 * Turns a volume's sector numbers into byte positions in its source, checking reads and file runs
 * against the volume's end before the source is asked.
 */
#include "fs/sector_reader.h"

#include <algorithm>

bool VolumeSectorReader::Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) {
  const uint64_t bytes = uint64_t{count} * sectorSize_;
  const uint64_t start = uint64_t{first} * sectorSize_;
  // An offset past the source's end gives 0 here, not a wrapped difference.
  const uint64_t end = length_ != 0 ? length_ : source_.Size() - std::min(source_.Size(), offset_);
  // `start > end` goes first so that `end - start` cannot wrap: with 512-byte sectors and end
  // 1,000, sector 1 needs 512 of 488 bytes and fails.
  if (sectorSize_ == 0 || bytes > buffer.size() || start > end || bytes > end - start) return false;
  return source_.ReadAt(offset_ + start, buffer.first(static_cast<size_t>(bytes)));
}

bool VolumeSectorReader::NextData(uint32_t* sector) const {
  // A zero size would be divided by below.
  if (sectorSize_ == 0) return true;
  uint64_t at = offset_ + uint64_t{*sector} * sectorSize_;
  if (!source_.NextData(&at)) return false;
  // Data may begin inside a sector: that sector is read.
  const uint64_t next = (at - offset_) / sectorSize_;
  *sector =
      static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(*sector, next), UINT32_MAX));
  return true;
}

bool VolumeSectorReader::FileRunOf(uint32_t first, uint32_t count, FileRun* run) const {
  const uint64_t bytes = uint64_t{count} * sectorSize_;
  const uint64_t start = uint64_t{first} * sectorSize_;
  const uint64_t end = length_ != 0 ? length_ : source_.Size() - std::min(source_.Size(), offset_);
  // Read's bounds without the buffer's, as no bytes are copied here.
  if (sectorSize_ == 0 || start > end || bytes > end - start) return false;
  return source_.FileRunAt(offset_ + start, bytes, run);
}
