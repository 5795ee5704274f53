/*
 * Checks that WriteWholeFile replaces a file's content and reports the system's bare error text on
 * failure. Paths come from TempPath, bytes go in through Bytes, and ReadAll reads the result back
 * independently of the writer.
 */
#include "platform/file_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The process id in the name keeps test processes running at the same time off each other's files.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("zirore_file_writer_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The span borrows the string's bytes, so the string must outlive it; a temporary made in the call
// lives until that statement ends.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(FileWriter, ReplacesTheWholeContent) {
  const std::string path = TempPath("content");
  std::string reason;
  ASSERT_TRUE(WriteWholeFile(path, Bytes("a longer first content\n"), &reason)) << reason;
  // The second text is shorter on purpose: without truncation the file would read "shortger first
  // content".
  ASSERT_TRUE(WriteWholeFile(path, Bytes("short"), &reason)) << reason;
  EXPECT_EQ(ReadAll(path), "short");
  ASSERT_TRUE(WriteWholeFile(path, {}, &reason)) << reason;
  EXPECT_EQ(ReadAll(path), "");
  std::filesystem::remove(path);
}

// Each failing step gives the system's reason, nothing more: the caller names the file.
TEST(FileWriter, FailuresGiveTheSystemsReason) {
  const std::string parent = TempPath("plain-file");
  std::ofstream(parent) << "x";
  const std::string directory = TempPath("directory");
  std::filesystem::create_directory(directory);
  // The two writes to /dev/full differ in size, 1 byte and 200000, so a short and a long write
  // must both report the full device.
  struct Case {
    std::string path;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"/nonexistent-dir/x.txt", "x", "No such file or directory"},  // open
      {parent + "/x.txt", "x", "Not a directory"},                   // open
      {directory, "x", "Is a directory"},                            // open
      {"/dev/full", "x", "No space left on device"},                 // write
      {"/dev/full", std::string(200000, 'x'), "No space left on device"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(WriteWholeFile(c.path, Bytes(c.bytes), &reason)) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
  }
  std::filesystem::remove(parent);
  std::filesystem::remove(directory);
}

}  // namespace
