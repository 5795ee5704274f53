#pragma once

// Reads the screen snaps the program writes, so that tests can look at single pixels.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A decoded picture: one 0xRRGGBB value per pixel, row by row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Decodes an 8-bit indexed or RGB PNG without interlacing whose zlib stream uses stored
// deflate blocks only (what the program's own encoder writes). Checks the chunk CRCs and the
// Adler-32 sum. False with the reason for anything else or for damage.
bool DecodePng(std::span<const uint8_t> file, RgbImage* image, std::string* error);

// Reads and decodes a PNG file.
bool ReadPngFile(const std::string& path, RgbImage* image, std::string* error);
