#include "host/png_writer.h"

#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs a command and returns its standard output; false when it cannot run or fails.
bool RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  size_t n;
  output->clear();
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  return pclose(pipe) == 0;
}

bool HaveTool(const char* name) {
  std::string ignored;
  return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1", &ignored);
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("zirore_png_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

const std::vector<uint32_t> kPalette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

uint32_t Be32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

// The file is a palette image of as few bits a pixel as its colours need, with a palette of
// exactly those colours, and its pixels are compressed.
TEST(PngWriter, PaletteImageOfTheFewestBits) {
  struct Case {
    size_t colors;
    int bitDepth;
  } cases[] = {{2, 1}, {16, 4}, {1, 1}, {3, 2}, {17, 8}, {256, 8}};
  for (const Case& c : cases) {
    std::vector<uint32_t> palette(c.colors);
    for (size_t i = 0; i < c.colors; ++i) palette[i] = static_cast<uint32_t>(i * 0x010203);
    // A map screen's worth of long runs: 300 KB as raw indices.
    std::vector<uint8_t> pixels(640 * 480);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>((i / 40) % c.colors);
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(PngWriter::EncodeIndexed(640, 480, pixels, palette, &png, &error)) << error;
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(Be32(png, 16), 640u);
    EXPECT_EQ(Be32(png, 20), 480u);
    EXPECT_EQ(png[24], c.bitDepth) << c.colors << " colours";
    EXPECT_EQ(png[25], 3) << "palette colour type";
    // Each chunk in turn: the palette holds exactly the colours given.
    bool sawPalette = false;
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + Be32(png, at)) {
      if (std::string(png.begin() + at + 4, png.begin() + at + 8) != "PLTE") continue;
      sawPalette = true;
      EXPECT_EQ(Be32(png, at), c.colors * 3);
    }
    EXPECT_TRUE(sawPalette);
    EXPECT_LT(png.size(), pixels.size() / 20) << c.colors << " colours: not compressed";
  }
}

// An independent decoder reads back exactly the pixels written, also where the palette is
// shorter than the indices reach (clamped to its last entry) and the pixels fall short (0).
TEST(PngWriter, DecodesToThePixelsWritten) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  struct Case {
    int width, height;
    size_t colors;
    size_t given;  // pixels given, the rest are 0
  } cases[] = {{1, 1, 16, 1},          {3, 2, 16, 6},        {640, 480, 16, 640 * 480},
               {17, 300, 2, 17 * 300}, {640, 400, 16, 1000}, {33, 7, 5, 33 * 7}};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(c.given);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>((i * 7 + i / 5) % 16);
    const std::span<const uint32_t> palette = std::span(kPalette).first(c.colors);
    std::string expected;
    for (size_t i = 0; i < static_cast<size_t>(c.width * c.height); ++i) {
      const size_t index = std::min<size_t>(i < pixels.size() ? pixels[i] : 0, c.colors - 1);
      expected += static_cast<char>(palette[index] >> 16);
      expected += static_cast<char>(palette[index] >> 8);
      expected += static_cast<char>(palette[index]);
    }
    const std::string path = TempPath(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::string error;
    ASSERT_EQ(PngWriter::WriteIndexed(path, c.width, c.height, pixels, palette, {}, &error),
              OutputStatus::Written)
        << error;
    std::string decoded;
    ASSERT_TRUE(RunCommand("convert '" + path + "' -depth 8 rgb:- 2>/dev/null", &decoded)) << path;
    std::string size;
    ASSERT_TRUE(RunCommand("identify -format '%w %h' '" + path + "'", &size));
    EXPECT_EQ(size, std::to_string(c.width) + " " + std::to_string(c.height));
    EXPECT_TRUE(decoded == expected) << c.width << "x" << c.height << ", " << c.colors;
    std::filesystem::remove(path);
  }
}

// The reason is the system's own when the file cannot be made, the writer's when it may not be.
TEST(PngWriter, WriteReportsTheReason) {
  const std::string parent = TempPath("plain-file");
  std::ofstream(parent) << "x";
  struct Case {
    std::string path;
    OutputStatus status;
    const char* reason;
  } cases[] = {
      {"/nonexistent-dir/x.png", OutputStatus::Failed, "No such file or directory"},
      {parent + "/x.png", OutputStatus::Failed, "Not a directory"},
      {"/dev/full", OutputStatus::Refused, "a character device, not a regular file"},
  };
  const std::vector<uint8_t> pixels(64, 1);
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(PngWriter::WriteIndexed(c.path, 8, 8, pixels, kPalette, {}, &error), c.status)
        << c.path;
    EXPECT_EQ(error, c.reason) << c.path;
  }
  std::filesystem::remove(parent);
}

// The bytes libpng's simplified writer makes of a picture of indices within `palette`: the
// program's pictures were made by it before they were written a strip at a time.
std::vector<uint8_t> SimplifiedWritersBytes(int width, int height,
                                            const std::vector<uint8_t>& indices,
                                            std::span<const uint32_t> palette) {
  std::vector<uint8_t> colormap;
  for (const uint32_t rgb : palette) {
    colormap.push_back(static_cast<uint8_t>(rgb >> 16));
    colormap.push_back(static_cast<uint8_t>(rgb >> 8));
    colormap.push_back(static_cast<uint8_t>(rgb));
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(palette.size());
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<uint8_t> png(size);
  EXPECT_TRUE(
      png_image_write_to_memory(&image, png.data(), &size, 0, indices.data(), 0, colormap.data()))
      << image.message;
  png_image_free(&image);
  png.resize(size);
  return png;
}

// Pixels of runs, or of noise that compresses to many chunks of image data.
std::vector<uint8_t> MadePixels(size_t count, size_t colors, bool noise) {
  std::vector<uint8_t> pixels(count);
  uint32_t seed = 99;
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    pixels[i] = static_cast<uint8_t>((noise ? seed >> 16 : i / 40 + i / 613) % colors);
  }
  return pixels;
}

// Given rows a strip at a time, or whole, the writer makes the very bytes that libpng's
// simplified writer makes: every bit depth, runs and noise, pictures one row high and of many
// chunks, and indices past the palette clamped as the simplified writer would be given them.
TEST(PngWriter, RowsInStripsGiveTheBytesOfLibpngsSimplifiedWriter) {
  struct Case {
    int width, height;
    size_t colors;
    bool noise;
    size_t reach;  // the indices given run up to this, clamped to the palette
  } cases[] = {{1, 1, 16, false, 16},      {640, 480, 16, false, 16}, {333, 77, 2, true, 2},
               {64, 64, 3, true, 3},       {100, 50, 5, true, 16},    {257, 300, 17, true, 17},
               {200, 200, 256, true, 256}, {4096, 40, 16, true, 16},  {4096, 1, 16, false, 16}};
  for (const Case& c : cases) {
    std::vector<uint32_t> palette(c.colors);
    for (size_t i = 0; i < c.colors; ++i) palette[i] = static_cast<uint32_t>(i * 0x0A0B0C);
    const size_t count = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    const std::vector<uint8_t> given = MadePixels(count, c.reach, c.noise);
    std::vector<uint8_t> clamped = given;
    for (uint8_t& index : clamped)
      index = std::min<uint8_t>(index, static_cast<uint8_t>(c.colors - 1));
    const std::vector<uint8_t> expected =
        SimplifiedWritersBytes(c.width, c.height, clamped, palette);
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << ", " << c.colors << " colours");
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(PngWriter::EncodeIndexed(c.width, c.height, given, palette, &png, &error)) << error;
    EXPECT_TRUE(png == expected) << png.size() << " bytes, not " << expected.size();
    for (const int rows : {1, 7, c.height}) {
      std::vector<uint8_t> written;
      PngRowWriter writer(c.width, c.height, palette,
                          [&written](std::span<const uint8_t> bytes, std::string*) {
                            written.insert(written.end(), bytes.begin(), bytes.end());
                            return true;
                          });
      const auto width = static_cast<size_t>(c.width);
      for (int top = 0; top < c.height; top += rows) {
        const size_t from = static_cast<size_t>(top) * width;
        const size_t n = std::min(static_cast<size_t>(rows) * width, count - from);
        ASSERT_TRUE(writer.WriteRows(std::span(given).subspan(from, n), &error)) << error;
      }
      ASSERT_TRUE(writer.Finish(&error)) << error;
      EXPECT_TRUE(written == expected) << "strips of " << rows << " rows: " << written.size()
                                       << " bytes, not " << expected.size();
    }
  }
}

// A sink that fails gives the picture up with its reason, and is given nothing more; a picture
// libpng refuses says libpng's reason.
TEST(PngWriter, APictureGivenUpSaysWhy) {
  const std::vector<uint8_t> noise = MadePixels(512 * 512, 16, true);
  int calls = 0;
  PngRowWriter writer(512, 512, kPalette, [&calls](std::span<const uint8_t>, std::string* reason) {
    ++calls;
    *reason = "No space left on device";
    return false;
  });
  std::string error;
  bool written = true;
  for (size_t top = 0; top < 512 && written; top += 64)
    written = writer.WriteRows(std::span(noise).subspan(top * 512, 64 * 512), &error);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "No space left on device");
  error.clear();
  EXPECT_FALSE(writer.Finish(&error));
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(calls, 1);

  std::vector<uint8_t> png;
  EXPECT_FALSE(PngWriter::EncodeIndexed(2'000'000, 1, {}, kPalette, &png, &error));
  EXPECT_EQ(error.rfind("cannot encode the picture: ", 0), 0u) << error;
  EXPECT_TRUE(png.empty());
}

}  // namespace
