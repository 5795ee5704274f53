// Many files extracted at once: on one processor (one thread makes and writes each file) and
// on all of them (files made on one thread, their bytes written on others), into the image's
// own file system (the kernel copies the bytes) and into another (they are read and written).
// Every file gets its own bytes and time; a write that fails is told once and leaves no file
// cut short.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/program_runner.h"
#include "tests/e2e/test_volumes.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/file_size_limit.h"

namespace {

namespace fs = std::filesystem;

struct Expected {
  std::string bytes;
  time_t modified = 0;
};

// Every regular file under `dir` by its path from there, with its bytes and time.
std::map<std::string, Expected> FilesUnder(const fs::path& dir) {
  std::map<std::string, Expected> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::vector<uint8_t> bytes = ScratchDir::ReadFile(e.path().string());
    struct stat status {};
    EXPECT_EQ(::stat(e.path().c_str(), &status), 0);
    files[fs::relative(e.path(), dir).string()] = {std::string(bytes.begin(), bytes.end()),
                                                   status.st_mtime};
  }
  return files;
}

// The processors the test runs on, or the first alone, for the program it starts.
class Processors {
 public:
  explicit Processors(bool oneOnly) {
    EXPECT_EQ(::sched_getaffinity(0, sizeof saved_, &saved_), 0);
    if (!oneOnly) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  }
  ~Processors() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  Processors(const Processors&) = delete;
  Processors& operator=(const Processors&) = delete;

 private:
  cpu_set_t saved_{};
};

time_t LocalNoon(int year, int month, int day) {
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

class ContentsWritingTest : public ::testing::Test {
 protected:
  // 230 files in the root and three directories, of 0 to 3,000 bytes, every fifth on clusters
  // out of order, each with a date of its own; `big` (if given) a file of that many bytes,
  // F9X.DAT, the last of D1 (the tree holds a directory's entries by name, directories first).
  std::string Volume(uint32_t big = 0) {
    FatImage image = FatImage::WithClusters(4000);
    uint16_t next = 2;
    auto take = [&](size_t count) {
      std::vector<uint16_t> clusters;
      for (size_t k = 0; k < count; ++k) clusters.push_back(next++);
      return clusters;
    };
    auto add = [&](const FatDir& dir, const std::string& name, const std::string& shown,
                   size_t size, int index) {
      std::string text(size, '\0');
      for (size_t k = 0; k < size; ++k) text[k] = static_cast<char>('a' + (index * 7 + k) % 26);
      std::vector<uint16_t> clusters = take((size + 511) / 512);
      if (index % 5 == 0 && clusters.size() > 1) std::swap(clusters.front(), clusters.back());
      const size_t at =
          image.MakeTextFile(dir, name, size == 0 ? std::vector<uint16_t>{} : clusters, text);
      const int day = 1 + index % 28;
      const int month = 1 + index % 12;
      image.PokeWord(at + 24, static_cast<uint16_t>((2001 - 1980) << 9 | month << 5 | day));
      image.PokeWord(at + 22, 12 << 11);
      expected_[shown] = {text, LocalNoon(2001, month, day)};
    };
    const FatDir root = FatImage::Root();
    int index = 0;
    for (int k = 0; k < 20; ++k, ++index) {
      const std::string name = Numbered("R", k, ".TXT");
      add(root, name, name, static_cast<size_t>(index * 131 % 3001), index);
    }
    for (const char* d : {"D0", "D1", "D2"}) {
      const FatDir dir = image.MakeDir(root, d, take(6));
      for (int k = 0; k < 70; ++k, ++index) {
        const std::string name = Numbered("F", k, ".DAT");
        add(dir, name, std::string(d) + "/" + name, static_cast<size_t>(index * 131 % 3001), index);
        if (big != 0 && std::string(d) == "D1" && k == 9)
          add(dir, "F9X.DAT", "D1/F9X.DAT", big, ++index);
      }
    }
    return WriteVolume(dir_, "many.img", image);
  }

  ScratchDir dir_{"contents_writing"};
  std::map<std::string, Expected> expected_;
};

TEST_F(ContentsWritingTest, EveryFileGetsItsBytesAndTimeOnOneThreadOrMany) {
  const std::string image = Volume();
  std::vector<fs::path> places = {dir_.Path()};
  // Another file system, where the kernel does not copy from the image's.
  const fs::path shm = "/dev/shm";
  std::error_code error;
  if (fs::is_directory(shm, error)) {
    struct stat a {
    }, b{};
    if (::stat(shm.c_str(), &a) == 0 && ::stat(dir_.Path().c_str(), &b) == 0 &&
        a.st_dev != b.st_dev)
      places.push_back(shm);
  }
  for (const fs::path& place : places) {
    for (const bool oneOnly : {true, false}) {
      SCOPED_TRACE(place.string() + (oneOnly ? " one processor" : " all processors"));
      const fs::path out =
          place / ("zirore_writing_" + std::to_string(::getpid()) + (oneOnly ? "_one" : "_all"));
      fs::remove_all(out);
      ProgramRun run;
      {
        const Processors processors(oneOnly);
        run = RunZirore({"--drive", "A=" + image, "--extract", out.string()}, dir_.Path());
      }
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.err, "");
      const std::map<std::string, Expected> files = FilesUnder(out);
      fs::remove_all(out);
      ASSERT_EQ(files.size(), expected_.size());
      for (const auto& [path, want] : expected_) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(files.count(path));
        EXPECT_EQ(files.at(path).bytes, want.bytes);
        EXPECT_EQ(files.at(path).modified, want.modified);
      }
    }
  }
}

// The file that cannot be written is named once, with the system's reason, and is removed;
// every file left holds all its bytes. On one processor nothing after it was made.
TEST_F(ContentsWritingTest, AWriteThatFailsIsToldOnceAndCutsNoFileShort) {
  const std::string image = Volume(20000);
  for (const bool oneOnly : {true, false}) {
    SCOPED_TRACE(oneOnly ? "one processor" : "all processors");
    const fs::path out = dir_.Path() / (oneOnly ? "one" : "all");
    ProgramRun run;
    {
      const Processors processors(oneOnly);
      const FileSizeLimit limit(8192);
      run = RunZirore({"--drive", "A=" + image, "--extract", out.string()}, dir_.Path());
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "zirore: cannot write " + (out / "D1" / "F9X.DAT").string() + ": " +
                           std::strerror(EFBIG) + "\n");
    const std::map<std::string, Expected> files = FilesUnder(out);
    EXPECT_FALSE(files.count("D1/F9X.DAT"));
    EXPECT_TRUE(files.count("D1/F9.DAT"));
    for (const auto& [path, file] : files) {
      SCOPED_TRACE(path);
      ASSERT_TRUE(expected_.count(path));
      EXPECT_EQ(file.bytes, expected_.at(path).bytes);
    }
    if (oneOnly) {
      EXPECT_FALSE(fs::exists(out / "D2"));
      EXPECT_FALSE(files.count("R0.TXT"));
    }
  }
}

}  // namespace
