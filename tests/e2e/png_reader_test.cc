/*
 * Round-trips pictures through PNG in memory and checks that DecodePng returns the same pixels.
 * Indexed pictures come from PngWriter::EncodeIndexed and the RGB one from libpng's simplified
 * write API, so the reader is tried against two encoders. The last test damages copies of one good
 * file and expects each to be refused with a reason.
 */
#include "tests/e2e/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstring>
#include <vector>

#include "host/png_writer.h"

namespace {

TEST(PngReader, ReadsBackIndexedPicturesOfEverySizeAndDepth) {
  const std::array<uint32_t, 16> palette = {
      0x000000, 0xAA0000, 0x55FF55, 0xFFFFFF, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA00AA,
      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55};
  // 1, 2 and 4 bits a pixel; odd widths leave part of each row's last byte unused.
  for (const size_t colors : {size_t{2}, size_t{4}, size_t{16}}) {
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{3, 1}, {640, 480}, {17, 5}}) {
      std::vector<uint8_t> indices(static_cast<size_t>(width * height));
      // The modulo keeps each index inside the part of the palette handed to the encoder. The i /
      // 5 term shifts the pattern every five pixels: with 4 colours, pixels 4 and 5 get 28 % 4 = 0
      // and 36 % 4 = 0.
      for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint8_t>((i * 7 + i / 5) % colors);
      std::vector<uint8_t> png;
      std::string error;
      ASSERT_TRUE(PngWriter::EncodeIndexed(width, height, indices, std::span(palette).first(colors),
                                           &png, &error))
          << error;
      RgbImage image;
      ASSERT_TRUE(DecodePng(png, &image, &error)) << error;
      ASSERT_EQ(image.width, width);
      ASSERT_EQ(image.height, height);
      for (size_t i = 0; i < indices.size(); ++i)
        ASSERT_EQ(image.pixels[i], palette[indices[i]]) << colors << " colours, pixel " << i;
    }
  }
}

TEST(PngReader, ReadsBackRgbPictures) {
  const int width = 5, height = 3;
  std::vector<uint8_t> rgb;
  for (int i = 0; i < width * height; ++i) {
    rgb.push_back(static_cast<uint8_t>(i * 10));
    rgb.push_back(static_cast<uint8_t>(255 - i));
    rgb.push_back(static_cast<uint8_t>(i * i));
  }
  // An RGB file, as a screen shot of the window is: written by libpng directly.
  png_image out;
  // libpng's simplified API requires the structure zeroed and its version set before use.
  std::memset(&out, 0, sizeof out);
  out.version = PNG_IMAGE_VERSION;
  out.width = width;
  out.height = height;
  out.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> png(PNG_IMAGE_PNG_SIZE_MAX(out));
  // Goes in as the buffer's capacity and comes back as the bytes written, hence the resize below.
  png_alloc_size_t size = png.size();
  ASSERT_TRUE(png_image_write_to_memory(&out, png.data(), &size, 0, rgb.data(), 0, nullptr))
      << out.message;
  png.resize(size);
  RgbImage image;
  std::string error;
  ASSERT_TRUE(DecodePng(png, &image, &error)) << error;
  EXPECT_EQ(image.At(0, 0), 0x00FF00u);
  // Pixel (4, 2) is i = 2 * 5 + 4 = 14: red 14 * 10, green 255 - 14, blue 14 * 14. Three different
  // values show up swapped channels.
  EXPECT_EQ(image.At(4, 2), (140u << 16) | (241u << 8) | 196u);
}

TEST(PngReader, RefusesDamagedFiles) {
  const std::array<uint32_t, 2> palette = {0x000000, 0xFFFFFF};
  std::vector<uint8_t> indices(64 * 64);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 3 == 0);
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(PngWriter::EncodeIndexed(64, 64, indices, palette, &good, &error)) << error;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back(
      {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
  // Keeps the size() - 20 below from wrapping around.
  ASSERT_GT(good.size(), 60u);
  std::vector<uint8_t> flipped = good;
  // The closing IEND chunk takes 12 bytes and the CRC before it 4, so this is the fourth byte from
  // the end of the preceding chunk's data.
  flipped.at(flipped.size() - 20) ^= 0x40;  // inside the image data: its CRC no longer fits
  cases.push_back({"flipped data byte", flipped});
  std::vector<uint8_t> signature = good;
  signature[1] = 'Q';
  cases.push_back({"bad signature", signature});
  for (const Case& c : cases) {
    RgbImage image;
    EXPECT_FALSE(DecodePng(c.bytes, &image, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
