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

  // kOutside for a point outside the picture (a snap that was never written has none), so that
  // a test compares and fails rather than reading past the pixels.
  static constexpr uint32_t kOutside = 0xFFFFFFFF;
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
      return kOutside;
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Decodes a PNG file of any kind libpng reads (indexed of any bit depth, grey, RGB) into its
// 8-bit RGB values, exactly as stored (no gamma correction). False with libpng's reason for a
// damaged file (a CRC that differs, a cut-short stream, a bad signature).
bool DecodePng(std::span<const uint8_t> file, RgbImage* image, std::string* error);

// Reads and decodes a PNG file.
bool ReadPngFile(const std::string& path, RgbImage* image, std::string* error);
