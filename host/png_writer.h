#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/output_file.h"

// Indexed pictures as compressed PNG files, encoded by libpng: a palette image of as few bits
// a pixel as the palette needs (1 for 2 colours, 4 for 16). Encoding fails only on a picture
// that libpng refuses (too large); writing the file can fail.
class PngWriter {
 public:
  // `pixels` holds width * height palette indices, row by row (missing ones are 0, indices past
  // the palette are clamped to its last entry); the palette is 0xRRGGBB, 1 to 256 entries.
  // False with libpng's reason when the picture cannot be encoded.
  [[nodiscard]] static bool EncodeIndexed(int width, int height, std::span<const uint8_t> pixels,
                                          std::span<const uint32_t> palette,
                                          std::vector<uint8_t>* png, std::string* error);
  // Encodes the picture as EncodeIndexed does and writes it to `path` as WriteOutputFile does
  // (never over one of `reading`); Failed also with libpng's reason.
  [[nodiscard]] static OutputStatus WriteIndexed(const std::string& path, int width, int height,
                                                 std::span<const uint8_t> pixels,
                                                 std::span<const uint32_t> palette,
                                                 std::span<const FileIdentity> reading,
                                                 std::string* error);
};
