/*
 * Checks that byte sources, one held in memory and one over an image file, give a read whole or
 * refuse it, with the boundary cases worked to the byte. The images hold a counting pattern, so a
 * value read back shows the offset it came from. The file tests write their images into a
 * directory made for each test and open them by path. Some then shrink the file, or rename another
 * over it, while the source stays open.
 */
#include "host/sector_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>

namespace {

// The count is kept in a uint8_t and wraps after 255, so byte i holds i & 0xFF: byte 700 holds
// 188.
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

TEST(MemorySourceTest, ReadsInsideAndRefusesPastTheEnd) {
  MemorySource source(Counting(100));
  EXPECT_EQ(source.Size(), 100u);

  std::vector<uint8_t> buffer(10, 0xEE);
  // 90 + 10 is exactly the size, the last offset at which ten bytes fit.
  ASSERT_TRUE(source.ReadAt(90, buffer));
  EXPECT_EQ(buffer.front(), 90);
  EXPECT_EQ(buffer.back(), 99);

  std::vector<uint8_t> untouched(10, 0xEE);
  EXPECT_FALSE(source.ReadAt(91, untouched));
  // The offset is 2^64 - 4, and adding the 10 bytes would wrap to 6, which a plain sum compared
  // with the size would let through.
  EXPECT_FALSE(source.ReadAt(~uint64_t{0} - 3, untouched));  // no wrap-around
  EXPECT_EQ(untouched, std::vector<uint8_t>(10, 0xEE));

  // An empty read is still held to the bounds: the end itself is a valid offset, one past it is
  // not.
  EXPECT_TRUE(source.ReadAt(100, std::span<uint8_t>()));
  EXPECT_FALSE(source.ReadAt(101, std::span<uint8_t>()));
}

class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("zirore_source_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The stream closes as the function returns, so the bytes have been handed to the system before
  // the caller opens the path.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  std::filesystem::path dir_;
};

TEST_F(FileSourceTest, ReadsAnImageFile) {
  const std::string path = Write("disk.img", Counting(5000));
  std::string error;
  std::unique_ptr<FileSource> source = FileSource::Open(path, &error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->Size(), 5000u);

  std::vector<uint8_t> buffer(4096);
  ASSERT_TRUE(source->ReadAt(512, buffer));
  EXPECT_EQ(buffer[0], static_cast<uint8_t>(512 & 0xFF));
  EXPECT_EQ(buffer[4095], static_cast<uint8_t>((512 + 4095) & 0xFF));

  std::vector<uint8_t> tail(200);
  // 4900 + 200 runs 100 bytes past the end, and the read is refused rather than cut short; 4800 +
  // 200 ends exactly at 5000.
  EXPECT_FALSE(source->ReadAt(4900, tail));
  EXPECT_TRUE(source->ReadAt(4800, tail));
}

// A run of bytes stands in the image file at its own offset, for the kernel to copy; one
// reaching past the end, and any byte held in memory, does not.
TEST_F(FileSourceTest, GivesWhereItsBytesStandInTheFile) {
  const std::string path = Write("disk.img", Counting(5000));
  std::unique_ptr<FileSource> source = FileSource::Open(path, nullptr);
  ASSERT_NE(source, nullptr);
  FileRun run;
  ASSERT_TRUE(source->FileRunAt(700, 4300, &run));
  EXPECT_EQ(run.offset, 700u);
  uint8_t byte = 0;
  // The run is checked by reading through its own descriptor, with the source still alive.
  ASSERT_EQ(::pread(run.fd, &byte, 1, static_cast<off_t>(run.offset)), 1);
  EXPECT_EQ(byte, static_cast<uint8_t>(700 & 0xFF));
  EXPECT_FALSE(source->FileRunAt(700, 4301, &run));
  EXPECT_FALSE(source->FileRunAt(5001, 0, &run));
  MemorySource memory(Counting(5000));
  EXPECT_FALSE(memory.FileRunAt(0, 10, &run));
}

TEST_F(FileSourceTest, FileThatShrankAfterOpeningFailsTheRead) {
  const std::string path = Write("shrinks.img", Counting(2048));
  std::unique_ptr<FileSource> source = FileSource::Open(path, nullptr);
  ASSERT_NE(source, nullptr);
  std::filesystem::resize_file(path, 1024);
  std::vector<uint8_t> buffer(1024);
  EXPECT_TRUE(source->ReadAt(0, buffer));
  // Bytes 512 to 1535 lie within the 2048 the file had when opened, but only 512 of them are left.
  EXPECT_FALSE(source->ReadAt(512, buffer));
}

TEST_F(FileSourceTest, RefusesWhatCannotBeAnImage) {
  struct Case {
    std::string path;
    std::string reasonPart;
  };
  const Case cases[] = {
      {(dir_ / "missing.img").string(), "No such file or directory"},
      {dir_.string(), "a directory, not a disk image"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(FileSource::Open(c.path, &error), nullptr) << c.path;
    // The message has to carry the path and the reason, and stay on one line.
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST_F(FileSourceTest, OpensReadOnlyFiles) {
  const std::string path = Write("readonly.img", Counting(512));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  std::unique_ptr<FileSource> source = FileSource::Open(path, nullptr);
  ASSERT_NE(source, nullptr);
  std::vector<uint8_t> buffer(512);
  EXPECT_TRUE(source->ReadAt(0, buffer));
  EXPECT_EQ(buffer[511], 255);
}

// The files a source reads are what nothing the program writes may replace: the one it opened,
// the one a re-read opened after the image was replaced by rename, and the one its path names
// now, which the next re-read would open.
TEST_F(FileSourceTest, TellsEveryFileItReadsOrWouldRead) {
  // Device and inode number belong to the file and not to its name, so they follow it through a
  // rename.
  auto identity = [](const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
  };
  const std::string path = Write("disk.img", Counting(512));
  const FileIdentity first = identity(path);
  std::unique_ptr<FileSource> source = FileSource::Open(path, nullptr);
  ASSERT_NE(source, nullptr);
  auto filesRead = [&] {
    std::vector<FileIdentity> files;
    source->AddFilesRead(&files);
    return files;
  };
  auto holds = [](const std::vector<FileIdentity>& files, const FileIdentity& file) {
    return std::find(files.begin(), files.end(), file) != files.end();
  };
  EXPECT_TRUE(holds(filesRead(), first));

  std::filesystem::rename(Write("second.img", Counting(1024)), path);
  const FileIdentity second = identity(path);
  // Both files existed at once before the rename, so their inode numbers must differ.
  ASSERT_FALSE(second == first);
  EXPECT_TRUE(holds(filesRead(), first));
  EXPECT_TRUE(holds(filesRead(), second));  // named by the path before any re-read
  source->Refresh();
  EXPECT_EQ(source->Size(), 1024u);
  std::filesystem::rename(Write("third.img", Counting(2048)), path);
  // By now the source has moved on to the second file and the path names the third, yet the first
  // must still be listed.
  const std::vector<FileIdentity> files = filesRead();
  EXPECT_TRUE(holds(files, first));
  EXPECT_TRUE(holds(files, second));
  EXPECT_TRUE(holds(files, identity(path)));
}

}  // namespace
