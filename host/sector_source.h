#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/file_identity.h"

struct stat;

// Where a run of a source's bytes stands as it is in an open file (a raw image): the kernel can
// copy it from there into another file without the bytes passing through the program. The
// descriptor belongs to the source and stays open until its next Refresh.
struct FileRun {
  int fd = -1;
  uint64_t offset = 0;
};

// A read-only store of bytes that a volume is read from: an image file, a block device, or memory.
// There is no write operation.
class SectorSource {
 public:
  virtual ~SectorSource() = default;
  virtual uint64_t Size() const = 0;
  // Fills the whole buffer from offset; false when any byte lies past the end or the device fails.
  virtual bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) = 0;
  // True when ReadAt may be called from several threads at once (between two Refresh calls),
  // so that a large table can be read by more than one processor.
  virtual bool ConcurrentReads() const { return false; }
  // Before the disk is read again: a source opened from a path reads what the path names now
  // (an image replaced by rename since it was opened). Sources without a path keep their bytes.
  virtual void Refresh() {}
  // Moves `offset` forward past holes to where data may stand (a sparse file's holes read as
  // zeros); false when only holes follow. Sources without holes leave it where it is.
  virtual bool NextData(uint64_t* offset) const {
    (void)offset;
    return true;
  }
  // Adds the files this source reads or has read (a re-read may have opened another), which
  // nothing the program writes may replace. Sources without a file add nothing.
  virtual void AddFilesRead(std::vector<FileIdentity>* files) const { (void)files; }
  // Where the `length` bytes from `offset` stand as they are in one open file; false when they
  // do not (memory, a container's coded bytes, past the end), and they are only to be read.
  virtual bool FileRunAt(uint64_t offset, uint64_t length, FileRun* run) const {
    (void)offset;
    (void)length;
    (void)run;
    return false;
  }
};

// Bytes held in memory: tests, the fuzzer and the sample disk.
class MemorySource : public SectorSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  bool ConcurrentReads() const override { return true; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// What a path names, decided without opening it for reading (nothing here can block).
enum class PathKind {
  Missing,
  RegularFile,
  BlockDevice,
  Directory,
  Fifo,
  Terminal,
  CharDevice,
  Socket,
  Other
};

// The kind of `path` (following symbolic links); Missing with the reason when it cannot be had.
PathKind KindOfPath(const std::string& path, std::string* reason = nullptr);
// The kind of what `status` describes.
PathKind KindOfStatus(const struct stat& status);

// An image file or block device, opened read-only.
class FileSource : public SectorSource {
 public:
  // Opens path read-only without ever blocking (a FIFO or a terminal is refused at once, not
  // waited on); nullptr with a one-line reason "PATH: what it is" when it cannot.
  static std::unique_ptr<FileSource> Open(const std::string& path, std::string* error);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  // Reads are positioned (pread) and change nothing.
  bool ConcurrentReads() const override { return true; }
  // Opens the path again when it now names another file than the one open, or the open file's
  // size changed. When the path names nothing readable, the source becomes empty.
  void Refresh() override;
  bool NextData(uint64_t* offset) const override;
  // Every file it has opened, and what its path names now (the image a re-read would open).
  void AddFilesRead(std::vector<FileIdentity>* files) const override;
  // Where the file holds the bytes: a regular file only, whose pages the kernel copies.
  bool FileRunAt(uint64_t offset, uint64_t length, FileRun* run) const override;
  const std::string& Path() const { return path_; }

 private:
  FileSource(std::string path, int fd, uint64_t size, uint64_t device, uint64_t inode, bool regular)
      : path_(std::move(path)),
        fd_(fd),
        size_(size),
        device_(device),
        inode_(inode),
        regular_(regular),
        opened_{{device, inode}} {}
  std::string path_;
  int fd_;
  uint64_t size_;
  uint64_t device_;
  uint64_t inode_;
  bool regular_;
  std::vector<FileIdentity> opened_;
};
