/*
 * Checks the PNG encoder from three sides: the two checksums against known values, the chunk
 * layout walked byte by byte, and the pixels as ImageMagick decodes them. The layout test uses
 * Crc32 itself to verify the chunks, so it rests on the checksum test for the sum's own
 * correctness. The decoding test goes through a real file at a path from TempPath and collects the
 * decoder's output with RunCommand; without convert it is skipped.
 */
#include "platform/png_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The span points into the string without copying it, so it is valid only while the string lives.
// A temporary made from a literal lasts to the end of the full expression, which covers the call
// it is passed to.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Runs a command and returns its standard output; false when it cannot run or fails.
bool RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  size_t n;
  output->clear();
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  // pclose gives the shell's wait status, 0 only after a normal exit with code 0. A program the
  // shell cannot find ends with 127 and so counts as a failure.
  return pclose(pipe) == 0;
}

bool HaveTool(const char* name) {
  std::string ignored;
  return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1", &ignored);
}

// The process id keeps test processes that run in parallel from writing the same file.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("zirore_png_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

TEST(PngChecksums, KnownValues) {
  EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);
  EXPECT_EQ(Crc32(Bytes("")), 0u);
  EXPECT_EQ(Crc32(Bytes("IEND")), 0xAE426082u);
  EXPECT_EQ(Adler32(Bytes("Wikipedia")), 0x11E60398u);
  EXPECT_EQ(Adler32(Bytes("")), 1u);
  // Long input: the sums are reduced often enough not to overflow.
  const std::vector<uint8_t> ones(1000000, 0xFF);
  // The reference reduces after every byte, so a never exceeds 65520 + 255 before the modulo and
  // cannot overflow.
  uint32_t a = 1, b = 0;
  for (uint8_t v : ones) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(Adler32(ones), b << 16 | a);
  // Crc32 can be fed in pieces.
  EXPECT_EQ(Crc32(Bytes("6789"), Crc32(Bytes("12345"))), 0xCBF43926u);
}

TEST(PngWriter, FileStructure) {
  const std::vector<uint8_t> pixels = {0, 1, 2, 3, 4, 5};
  const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00,
                                         0x0000FF, 0xFFFFFF, 0x123456};
  const std::vector<uint8_t> png = PngWriter::EncodeIndexed(3, 2, pixels, palette);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
  // Walk the chunks: each length, type and CRC is consistent, and IEND ends the file.
  size_t at = 8;
  std::vector<std::string> types;
  // 12 bytes are the smallest chunk: length, type and CRC of 4 bytes each, with no data. Leftover
  // bytes end the loop and then fail the comparison of at with the size.
  while (at + 12 <= png.size()) {
    const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 |
                            uint32_t(png[at + 2]) << 8 | png[at + 3];
    // Must stop the test here: with a wrong length the CRC reads below would run past the buffer.
    ASSERT_LE(at + 12 + length, png.size());
    types.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
    const uint32_t crc = uint32_t(png[at + 8 + length]) << 24 |
                         uint32_t(png[at + 9 + length]) << 16 |
                         uint32_t(png[at + 10 + length]) << 8 | png[at + 11 + length];
    // The CRC covers the type and the data but not the length field, hence the start at + 4 and
    // the size length + 4.
    EXPECT_EQ(crc, Crc32(std::span<const uint8_t>(png.data() + at + 4, length + 4)));
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

// An independent decoder reads back exactly the pixels written, also for an image larger than
// one stored deflate block.
TEST(PngWriter, DecodesToThePixelsWritten) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  struct Case {
    int width, height;
  } cases[] = {{1, 1}, {3, 2}, {640, 480}, {17, 300}};
  const std::vector<uint32_t> palette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                         0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                         0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(static_cast<size_t>(c.width * c.height));
    // The i / 5 term breaks the period of 16 that i * 7 alone has. As 640 is a multiple of 16, all
    // rows of the 640x480 image would otherwise be equal and swapped rows would go unnoticed.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>((i * 7 + i / 5) % 16);
    for (bool rgb : {false, true}) {
      std::vector<uint8_t> expected;
      for (uint8_t p : pixels) {
        expected.push_back(static_cast<uint8_t>(palette[p] >> 16));
        expected.push_back(static_cast<uint8_t>(palette[p] >> 8));
        expected.push_back(static_cast<uint8_t>(palette[p]));
      }
      const std::vector<uint8_t> png =
          rgb ? PngWriter::EncodeRgb(c.width, c.height, expected)
              : PngWriter::EncodeIndexed(c.width, c.height, pixels, palette);
      const std::string path = TempPath(std::to_string(c.width) + (rgb ? "rgb.png" : ".png"));
      std::string error;
      ASSERT_TRUE(PngWriter::WriteFile(path, png, &error)) << error;
      std::string decoded;
      // The rgb: output is bare samples, three bytes a pixel with no header, so it compares
      // directly with expected.
      ASSERT_TRUE(RunCommand("convert '" + path + "' -depth 8 rgb:- 2>/dev/null", &decoded))
          << path;
      std::string size;
      ASSERT_TRUE(RunCommand("identify -format '%w %h' '" + path + "'", &size));
      EXPECT_EQ(size, std::to_string(c.width) + " " + std::to_string(c.height));
      EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.end()), expected)
          << c.width << "x" << c.height << (rgb ? " rgb" : " indexed");
      std::filesystem::remove(path);
    }
  }
}

TEST(PngWriter, WriteFileReportsFailure) {
  std::string error;
  EXPECT_FALSE(PngWriter::WriteFile("/nonexistent-dir/x.png", std::vector<uint8_t>{1, 2}, &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

}  // namespace
