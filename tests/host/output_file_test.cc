#include "host/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/file_size_limit.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

FileIdentity IdentityOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// The names in a directory: a write leaves only the file it was asked for.
std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class OutputFileTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"output_file"};
  fs::path Path(const std::string& name) const { return dir_.Path() / name; }
};

TEST_F(OutputFileTest, ANewNameOrAnOldFileGetsTheWholeContent) {
  const fs::path path = Path("map.png");
  std::string reason;
  ASSERT_EQ(WriteOutputFile(path, Bytes("a longer first content\n"), {}, &reason),
            OutputStatus::Written)
      << reason;
  // A replaced file keeps its permission bits; a symbolic link to it stays a link.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(path, Path("link.png"));
  ASSERT_EQ(WriteOutputFile(Path("link.png"), Bytes("short"), {}, &reason), OutputStatus::Written)
      << reason;
  EXPECT_EQ(ReadAll(path), "short");
  EXPECT_TRUE(fs::is_symlink(Path("link.png")));
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(WriteOutputFile(path, {}, {}, &reason), OutputStatus::Written) << reason;
  EXPECT_EQ(ReadAll(path), "");
  // A name as long as the system allows: the temporary one beside it must fit as well.
  const std::string longest(255, 'n');
  ASSERT_EQ(WriteOutputFile(Path(longest), Bytes("x"), {}, &reason), OutputStatus::Written)
      << reason;
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"link.png", "map.png", longest}));
}

// Each failing step gives the system's reason, nothing more: the caller names the file. What
// stood at the path stays as it was, and no temporary file is left behind.
TEST_F(OutputFileTest, AFailureLeavesTheOldFileAndNoTemporaryOne) {
  WriteText(Path("plain"), "x");
  WriteText(Path("old.png"), "the old picture");
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {"/nonexistent-dir/x.txt", "No such file or directory"},
      {Path("plain").string() + "/x.txt", "Not a directory"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(WriteOutputFile(c.path, Bytes("x"), {}, &reason), OutputStatus::Failed) << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
  }

  // A write that fails half-way: files may grow no larger than 4 KiB (SIGXFSZ ignored, so that
  // the write fails instead of ending the test).
  std::string reason;
  OutputStatus status = OutputStatus::Written;
  {
    const FileSizeLimit limit(4096);
    status = WriteOutputFile(Path("old.png"), Bytes(std::string(100000, 'n')), {}, &reason);
  }
  EXPECT_EQ(status, OutputStatus::Failed);
  EXPECT_EQ(reason, std::strerror(EFBIG));
  EXPECT_EQ(ReadAll(Path("old.png")), "the old picture");

  // A file its owner keeps from being written is not replaced (root may write any file).
  fs::permissions(Path("old.png"), fs::perms::owner_read);
  if (::geteuid() != 0) {
    EXPECT_EQ(WriteOutputFile(Path("old.png"), Bytes("new"), {}, &reason), OutputStatus::Failed);
    EXPECT_EQ(reason, "Permission denied");
    EXPECT_EQ(ReadAll(Path("old.png")), "the old picture");
  }
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"old.png", "plain"}));
}

// A file being read, by any name, and whatever is no regular file are refused before anything
// is opened for writing: nothing there changes, and nothing waits (a FIFO has no reader).
TEST_F(OutputFileTest, WhatIsNotTheProgramsToWriteIsRefused) {
  const fs::path image = Path("disk.img");
  WriteText(image, "the image's bytes");
  fs::create_symlink(image, Path("symlink.png"));
  fs::create_hard_link(image, Path("hardlink.png"));
  fs::create_directory(Path("folder"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::vector<FileIdentity> reading = {{1, 1}, IdentityOf(image)};
  struct Case {
    std::string path;
    const char* reason;
  };
  std::vector<Case> cases = {
      {image, "it is a disk image being read"},
      {Path("symlink.png"), "it is a disk image being read"},
      {Path("hardlink.png"), "it is a disk image being read"},
      {(dir_.Path() / "folder" / ".." / "disk.img").string(), "it is a disk image being read"},
      {Path("folder"), "a directory, not a regular file"},
      {Path("fifo"), "a FIFO (named pipe), not a regular file"},
      {"/dev/null", "a character device, not a regular file"},
      {Path("socket"), "a socket, not a regular file"},
  };
  // A block device node of a number no driver has (local and experimental use): nothing could
  // be written to it even if it were opened. Only root may make one.
  if (::mknod(Path("block").c_str(), S_IFBLK | 0600, makedev(60, 7)) == 0) {
    cases.push_back({Path("block"), "a block device, not a regular file"});
  }
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(WriteOutputFile(c.path, Bytes("a picture"), reading, &reason), OutputStatus::Refused)
        << c.path;
    EXPECT_EQ(reason, c.reason) << c.path;
  }
  ::close(listener);
  EXPECT_EQ(ReadAll(image), "the image's bytes");
  EXPECT_TRUE(fs::is_symlink(Path("symlink.png")));
  EXPECT_EQ(fs::hard_link_count(image), 2u);
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  EXPECT_TRUE(fs::is_empty(Path("folder")));
}

// The place is looked at again before the file is put there: an image linked to the name
// while the file was written is not replaced.
TEST_F(OutputFileTest, APlaceThatBecameAnImageIsRefusedAtTheEnd) {
  const fs::path image = Path("disk.img");
  WriteText(image, "the image's bytes");
  const std::vector<FileIdentity> reading = {IdentityOf(image)};
  OutputFile file;
  std::string reason;
  ASSERT_EQ(OutputFile::Open(Path("map.png"), reading, &file, &reason), OutputStatus::Written)
      << reason;
  ASSERT_TRUE(file.Write(Bytes("a picture"), &reason)) << reason;
  fs::create_hard_link(image, Path("map.png"));
  EXPECT_EQ(file.Commit(&reason), OutputStatus::Refused);
  EXPECT_EQ(reason, "it is a disk image being read");
  EXPECT_EQ(ReadAll(Path("map.png")), "the image's bytes");
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"disk.img", "map.png"}));

  // A file given up before it is committed leaves nothing.
  {
    OutputFile abandoned;
    ASSERT_EQ(OutputFile::Open(Path("never.png"), reading, &abandoned, &reason),
              OutputStatus::Written);
    ASSERT_TRUE(abandoned.Write(Bytes("half"), &reason));
  }
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"disk.img", "map.png"}));
}

// An anonymous pipe (`--export-map /dev/stdout | viewer`, `>(viewer)`) keeps nothing to destroy:
// it is written as the bytes come; one whose reader has gone fails as a pipe does (SIGPIPE, or
// EPIPE where it is ignored).
TEST_F(OutputFileTest, AnAnonymousPipeIsWrittenAsAStream) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
  const std::string content(300000, 'p');  // more than a pipe holds: the writer must wait
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<size_t>(n));
  });
  std::string reason;
  {
    OutputFile file;
    ASSERT_EQ(OutputFile::Open(path, {}, &file, &reason), OutputStatus::Written) << reason;
    ASSERT_TRUE(file.Write(Bytes(content), &reason)) << reason;
    ::close(ends[1]);  // the file holds an end of its own
    EXPECT_EQ(file.Commit(&reason), OutputStatus::Written) << reason;
  }
  reader.join();
  EXPECT_EQ(received, content);
  ::close(ends[0]);

  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  const OutputStatus status =
      WriteOutputFile("/proc/self/fd/" + std::to_string(ends[1]), Bytes("x"), {}, &reason);
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(status, OutputStatus::Failed);
  EXPECT_EQ(reason, std::strerror(EPIPE));
  ::close(ends[1]);
}

}  // namespace

namespace {

// A name that must be new: whatever stands there (a file, a link to one, a dangling link, a
// directory) is refused; the name is taken at once, so a second one is refused too, and a file
// given up is removed; the new file gets its modification time.
TEST_F(OutputFileTest, ANewOnlyFileReplacesNothing) {
  WriteText(Path("old"), "old");
  fs::create_symlink(Path("old"), Path("link"));
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  fs::create_directory(Path("dir"));
  for (const char* name : {"old", "link", "dangling", "dir"}) {
    SCOPED_TRACE(name);
    OutputFile file;
    std::string reason;
    EXPECT_EQ(OutputFile::OpenNew(Path(name).string(), &file, &reason), OutputStatus::Refused);
    EXPECT_EQ(reason, "it exists already");
  }
  EXPECT_EQ(ReadAll(Path("old")), "old");
  EXPECT_FALSE(fs::exists(Path("nowhere")));

  std::string reason;
  {
    OutputFile first;
    ASSERT_EQ(OutputFile::OpenNew(Path("late").string(), &first, &reason), OutputStatus::Written);
    ASSERT_TRUE(first.Write(Bytes("mine"), &reason)) << reason;
    OutputFile second;
    EXPECT_EQ(OutputFile::OpenNew(Path("late").string(), &second, &reason), OutputStatus::Refused);
  }
  EXPECT_FALSE(fs::exists(Path("late")));

  OutputFile fresh;
  ASSERT_EQ(OutputFile::OpenNew(Path("fresh").string(), &fresh, &reason), OutputStatus::Written);
  ASSERT_TRUE(fresh.Write(Bytes("new"), &reason)) << reason;
  fresh.SetModifiedTime({981173106, 0});
  ASSERT_EQ(fresh.Commit(&reason), OutputStatus::Written) << reason;
  EXPECT_EQ(ReadAll(Path("fresh")), "new");
  struct stat status {};
  ASSERT_EQ(::stat(Path("fresh").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 981173106);
  EXPECT_EQ(Names(dir_.Path()),
            (std::vector<std::string>{"dangling", "dir", "fresh", "link", "old"}));

  EXPECT_EQ(CreateNewDirectory(Path("dir").string(), &reason), OutputStatus::Refused);
  EXPECT_EQ(CreateNewDirectory(Path("old").string(), &reason), OutputStatus::Refused);
  EXPECT_EQ(CreateNewDirectory(Path("dir2").string(), &reason), OutputStatus::Written);
  EXPECT_EQ(CreateNewDirectory(Path("none/dir").string(), &reason), OutputStatus::Failed);
}

// The kernel's copy from another open file: the bytes asked for, fewer where the source ends,
// none from what it cannot copy (a pipe), and a write that fails gives up the file with the
// system's reason. Files made by name in a held directory promise what OpenNew does.
TEST_F(OutputFileTest, CopiesFromAnOpenFileOrSaysWhyNot) {
  std::string source(10000, '\0');
  for (size_t k = 0; k < source.size(); ++k) source[k] = static_cast<char>(k * 7 % 251);
  WriteText(Path("source"), source);
  const int from = ::open(Path("source").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(from, 0);
  OutputDirectory directory;
  std::string reason;
  ASSERT_TRUE(OutputDirectory::Open(dir_.Path().string(), &directory, &reason)) << reason;
  EXPECT_EQ(directory.Path(), dir_.Path().string());

  struct Case {
    uint64_t offset;
    uint64_t bytes;
    uint64_t copied;
  } cases[] = {{0, 10000, 10000}, {100, 5000, 5000}, {9000, 2000, 1000}, {10000, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const std::string name = "copy" + std::to_string(c.offset);
    OutputFile file;
    ASSERT_EQ(OutputFile::OpenNewIn(directory, name, Path(name).string(), &file, &reason),
              OutputStatus::Written)
        << reason;
    uint64_t copied = 99;
    EXPECT_EQ(file.CopyFrom(from, c.offset, c.bytes, &copied, &reason), KernelCopy::Copied);
    EXPECT_EQ(copied, c.copied);
    ASSERT_EQ(file.Commit(&reason), OutputStatus::Written) << reason;
    EXPECT_EQ(ReadAll(Path(name)),
              source.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.copied)));
  }
  OutputFile taken;
  EXPECT_EQ(OutputFile::OpenNewIn(directory, "source", Path("source").string(), &taken, &reason),
            OutputStatus::Refused);
  EXPECT_EQ(reason, "it exists already");
  EXPECT_EQ(ReadAll(Path("source")), source);

  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  {
    OutputFile file;
    ASSERT_EQ(OutputFile::OpenNew(Path("from_pipe").string(), &file, &reason),
              OutputStatus::Written);
    uint64_t copied = 99;
    EXPECT_EQ(file.CopyFrom(pipe[0], 0, 10, &copied, &reason), KernelCopy::Unsupported);
    EXPECT_EQ(copied, 0u);
  }
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_FALSE(fs::exists(Path("from_pipe")));

  KernelCopy copy = KernelCopy::Copied;
  {
    const FileSizeLimit limit(4096);
    OutputFile file;
    uint64_t copied = 0;
    if (OutputFile::OpenNew(Path("too_large").string(), &file, &reason) == OutputStatus::Written)
      copy = file.CopyFrom(from, 0, 10000, &copied, &reason);
  }
  EXPECT_EQ(copy, KernelCopy::Failed);
  EXPECT_EQ(reason, std::strerror(EFBIG));
  EXPECT_FALSE(fs::exists(Path("too_large")));
  ::close(from);

  OutputDirectory missing;
  EXPECT_FALSE(OutputDirectory::Open(Path("none").string(), &missing, &reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(OutputDirectory::Open(Path("source").string(), &missing, &reason));
  EXPECT_EQ(reason, "Not a directory");
}

}  // namespace
