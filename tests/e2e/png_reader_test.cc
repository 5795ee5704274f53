#include "tests/e2e/png_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/png_writer.h"

namespace {

TEST(PngReader, ReadsBackIndexedPicturesOfEverySize) {
  const std::array<uint32_t, 4> palette = {0x000000, 0xAA0000, 0x55FF55, 0xFFFFFF};
  // 640 x 480 needs several stored blocks; 3 x 1 needs one short one.
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{3, 1}, {640, 480}}) {
    std::vector<uint8_t> indices(static_cast<size_t>(width * height));
    for (size_t i = 0; i < indices.size(); ++i)
      indices[i] = static_cast<uint8_t>((i * 7 + i / 5) % 4);
    const std::vector<uint8_t> png = PngWriter::EncodeIndexed(width, height, indices, palette);
    RgbImage image;
    std::string error;
    ASSERT_TRUE(DecodePng(png, &image, &error)) << error;
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (size_t i = 0; i < indices.size(); ++i)
      ASSERT_EQ(image.pixels[i], palette[indices[i]]) << "pixel " << i;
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
  RgbImage image;
  std::string error;
  ASSERT_TRUE(DecodePng(PngWriter::EncodeRgb(width, height, rgb), &image, &error)) << error;
  EXPECT_EQ(image.At(0, 0), 0x00FF00u);
  EXPECT_EQ(image.At(4, 2), (140u << 16) | (241u << 8) | 196u);
}

TEST(PngReader, RefusesDamagedFiles) {
  const std::array<uint32_t, 2> palette = {0x000000, 0xFFFFFF};
  const std::vector<uint8_t> indices(64, 1);
  const std::vector<uint8_t> good = PngWriter::EncodeIndexed(8, 8, indices, palette);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back(
      {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)});
  std::vector<uint8_t> flipped = good;
  flipped[flipped.size() / 2] ^= 0x40;  // inside the image data: its CRC no longer fits
  cases.push_back({"flipped data byte", flipped});
  std::vector<uint8_t> signature = good;
  signature[1] = 'Q';
  cases.push_back({"bad signature", signature});
  for (const Case& c : cases) {
    RgbImage image;
    std::string error;
    EXPECT_FALSE(DecodePng(c.bytes, &image, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
