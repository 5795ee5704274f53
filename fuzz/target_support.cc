/*
 * Lists the fuzz targets, reads little-endian numbers from an input with bytes past its end as
 * zero, and serves sectors from an image that may be shorter than its volume.
 */
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_target.h"

std::span<const FuzzTarget> FuzzTargets() {
  // Static storage keeps the returned span valid after the call; a list entry named tree becomes
  // {"tree", treeProblems, treeSeeds}.
  static constexpr FuzzTarget kTargets[] = {
#define ZIRORE_FUZZ_TARGET(name) {#name, name##Problems, name##Seeds},
#include "fuzz/targets.def"
#undef ZIRORE_FUZZ_TARGET
  };
  return kTargets;
}

uint32_t InputByte(std::span<const uint8_t> input, size_t offset) {
  return offset < input.size() ? input[offset] : 0;
}

uint32_t InputWord(std::span<const uint8_t> input, size_t offset) {
  return InputByte(input, offset) | InputByte(input, offset + 1) << 8;
}

uint32_t InputLong(std::span<const uint8_t> input, size_t offset) {
  return InputWord(input, offset) | InputWord(input, offset + 2) << 16;
}

bool FailingSectorReader::Readable(uint64_t sector) const {
  if (sector >= sectors_) return false;
  return std::find(failing_.begin(), failing_.end(), sector) == failing_.end();
}

bool FailingSectorReader::Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) {
  if (!problems_.Check(uint64_t{count} * sectorSize_ <= buffer.size(),
                       "a read of " + std::to_string(count) + " sectors into " +
                           std::to_string(buffer.size()) + " bytes"))
    return false;
  // Counted in 64 bits so that first + count cannot wrap; one unreadable sector fails the whole
  // read before the buffer is touched.
  for (uint64_t s = first; s < uint64_t{first} + count; ++s)
    if (!Readable(s)) return false;
  const uint64_t from = uint64_t{first} * sectorSize_;
  const uint64_t length = uint64_t{count} * sectorSize_;
  // The comparison keeps the subtraction from wrapping when a read starts past the image. With
  // 512-byte sectors and a 700-byte image, sector 1 copies 188 bytes and zeros 324.
  const uint64_t held = from < image_.size() ? std::min<uint64_t>(length, image_.size() - from) : 0;
  if (held != 0) std::memcpy(buffer.data(), image_.data() + from, held);
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(held),
            buffer.begin() + static_cast<std::ptrdiff_t>(length), uint8_t{0});
  return true;
}
