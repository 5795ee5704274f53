#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The checksums a PNG file needs.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);
uint32_t Adler32(std::span<const uint8_t> bytes, uint32_t adler = 1);

// A PNG encoder of its own: 8-bit indexed (with a palette) or 8-bit RGB images, compressed as a
// zlib stream of stored deflate blocks. It never fails to encode; writing the file can fail.
class PngWriter {
 public:
  // `pixels` holds width * height palette indices, row by row (missing ones are 0, indices past
  // the palette are clamped to its last entry); the palette is 0xRRGGBB, 1 to 256 entries.
  static std::vector<uint8_t> EncodeIndexed(int width, int height, std::span<const uint8_t> pixels,
                                            std::span<const uint32_t> palette);
  // `rgb` holds width * height * 3 bytes, red first.
  static std::vector<uint8_t> EncodeRgb(int width, int height, std::span<const uint8_t> rgb);
  // Writes `png` to `path`; false with the reason when the file cannot be written.
  static bool WriteFile(const std::string& path, std::span<const uint8_t> png, std::string* error);
};
