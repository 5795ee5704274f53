/*
 * Turns PNG bytes into packed 0xRRGGBB pixels with libpng's simplified API. ReadPngFile loads the
 * whole file and passes it to DecodePng, which reads the header, checks the size and only then
 * allocates and decodes. The caller's picture is written only after the decode has succeeded, so a
 * failed call leaves it as it was.
 */
#include "tests/e2e/png_reader.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool DecodePng(std::span<const uint8_t> file, RgbImage* image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size()))
    return Fail(error, std::string("not a PNG file: ") + png.message);
  // The size comes from the file, so it is bounded before it decides an allocation: at most 16384
  // * 16384 * 3 = 805306368 bytes, which still fits 32 bits.
  if (png.width > 16384 || png.height > 16384) {
    png_image_free(&png);
    return Fail(error, "bad picture size");
  }
  // 8-bit RGB output from 8-bit sRGB input (the program writes no gamma) is the stored values.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr))
    return Fail(error, std::string("damaged PNG file: ") + png.message);
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->pixels.resize(rgb.size() / 3);
  for (size_t i = 0; i < image->pixels.size(); ++i)
    image->pixels[i] =
        (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | uint32_t{rgb[3 * i + 2]};
  return true;
}

bool ReadPngFile(const std::string& path, RgbImage* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open " + path);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  return DecodePng(bytes, image, error);
}
