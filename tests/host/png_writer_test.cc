#include "host/png_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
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

}  // namespace
