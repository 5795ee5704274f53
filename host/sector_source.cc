#include "host/sector_source.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool MemorySource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  const uint64_t size = bytes_.size();
  if (offset > size || buffer.size() > size - offset) return false;
  if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
  return true;
}

namespace {

std::string Reason(const std::string& path, const char* what) {
  return path + ": " + what;
}

// Terminals by their device numbers, so that no device is opened to ask (opening some, a
// watchdog for one, does something): the consoles and serial lines (4), /dev/tty and the
// console (5), old and new pseudo-terminals (3, 136-143), USB and ACM serial lines (188, 166),
// low-density serial ports (204).
bool IsTerminalDevice(dev_t device) {
  const unsigned int kind = major(device);
  return kind == 3 || kind == 4 || kind == 5 || (kind >= 136 && kind <= 143) || kind == 166 ||
         kind == 188 || kind == 204;
}

}  // namespace

PathKind KindOfStatus(const struct stat& status) {
  const mode_t mode = status.st_mode;
  if (S_ISREG(mode)) return PathKind::RegularFile;
  if (S_ISBLK(mode)) return PathKind::BlockDevice;
  if (S_ISDIR(mode)) return PathKind::Directory;
  if (S_ISFIFO(mode)) return PathKind::Fifo;
  if (S_ISSOCK(mode)) return PathKind::Socket;
  if (S_ISCHR(mode))
    return IsTerminalDevice(status.st_rdev) ? PathKind::Terminal : PathKind::CharDevice;
  return PathKind::Other;
}

namespace {

// What a path that is no image is, as the refusal names it.
const char* Refusal(PathKind kind) {
  switch (kind) {
    case PathKind::Directory:
      return "a directory, not a disk image";
    case PathKind::Fifo:
      return "a FIFO (named pipe), not a disk image";
    case PathKind::Terminal:
      return "a terminal, not a disk image";
    case PathKind::CharDevice:
      return "a character device, not a disk image or block device";
    case PathKind::Socket:
      return "a socket, not a disk image";
    default:
      return "not an image file or block device";
  }
}

// Opens without waiting: O_NONBLOCK makes a FIFO's open return at once, O_NOCTTY keeps a
// terminal from becoming ours. The descriptor is only kept for files and block devices.
int OpenNonBlocking(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool SizeOf(int fd, const struct stat& status, uint64_t* size) {
  if (S_ISREG(status.st_mode)) {
    *size = static_cast<uint64_t>(status.st_size);
    return true;
  }
  uint64_t deviceSize = 0;
  if (::ioctl(fd, BLKGETSIZE64, &deviceSize) == 0) {
    *size = deviceSize;
    return true;
  }
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

}  // namespace

PathKind KindOfPath(const std::string& path, std::string* reason) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (reason) *reason = std::strerror(errno);
    return PathKind::Missing;
  }
  return KindOfStatus(status);
}

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, std::string* error) {
  // What the path names is looked at before it is opened: a FIFO, a terminal or another device
  // is refused without being opened at all.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) {
    if (error) *error = Reason(path, std::strerror(errno));
    return nullptr;
  }
  if (!S_ISREG(named.st_mode) && !S_ISBLK(named.st_mode)) {
    if (error) *error = Reason(path, Refusal(KindOfStatus(named)));
    return nullptr;
  }
  const int fd = OpenNonBlocking(path);
  if (fd < 0) {
    if (error) *error = Reason(path, std::strerror(errno));
    return nullptr;
  }
  // The path may have been replaced between the look and the open: the open file decides.
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    if (error) *error = Reason(path, std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
    if (error) *error = Reason(path, Refusal(KindOfStatus(status)));
    ::close(fd);
    return nullptr;
  }
  // Reads of files and block devices then wait for the disk as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  uint64_t size = 0;
  if (!SizeOf(fd, status, &size)) {
    if (error) *error = Reason(path, std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileSource>(
      new FileSource(path, fd, size, static_cast<uint64_t>(status.st_dev),
                     static_cast<uint64_t>(status.st_ino), S_ISREG(status.st_mode)));
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

void FileSource::Refresh() {
  struct stat named {};
  const bool exists = ::stat(path_.c_str(), &named) == 0;
  if (exists && fd_ >= 0 && static_cast<uint64_t>(named.st_dev) == device_ &&
      static_cast<uint64_t>(named.st_ino) == inode_) {
    // The same file, perhaps edited in place: only its size may have changed.
    struct stat status {};
    uint64_t size = 0;
    if (::fstat(fd_, &status) == 0 && SizeOf(fd_, status, &size)) size_ = size;
    return;
  }
  std::unique_ptr<FileSource> fresh = exists ? Open(path_, nullptr) : nullptr;
  if (fd_ >= 0) ::close(fd_);
  if (!fresh) {
    // Nothing readable is there now: every read fails, as for a removed disk.
    fd_ = -1;
    size_ = 0;
    device_ = 0;
    inode_ = 0;
    return;
  }
  fd_ = fresh->fd_;
  size_ = fresh->size_;
  device_ = fresh->device_;
  inode_ = fresh->inode_;
  regular_ = fresh->regular_;
  fresh->fd_ = -1;
  opened_.push_back({device_, inode_});
}

void FileSource::AddFilesRead(std::vector<FileIdentity>* files) const {
  files->insert(files->end(), opened_.begin(), opened_.end());
  struct stat named {};
  if (::stat(path_.c_str(), &named) == 0)
    files->push_back({static_cast<uint64_t>(named.st_dev), static_cast<uint64_t>(named.st_ino)});
}

bool FileSource::NextData(uint64_t* offset) const {
  if (fd_ < 0 || *offset > static_cast<uint64_t>(INT64_MAX)) return true;
  const off_t data = ::lseek(fd_, static_cast<off_t>(*offset), SEEK_DATA);
  if (data < 0) return errno != ENXIO;  // ENXIO: no data past offset; others: unknown, read on
  *offset = std::max(*offset, static_cast<uint64_t>(data));
  return true;
}

bool FileSource::FileRunAt(uint64_t offset, uint64_t length, FileRun* run) const {
  if (fd_ < 0 || !regular_ || offset > size_ || length > size_ - offset ||
      offset + length > static_cast<uint64_t>(INT64_MAX))
    return false;
  *run = {fd_, offset};
  return true;
}

bool FileSource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  if (fd_ < 0) return false;
  if (offset > size_ || buffer.size() > size_ - offset) return false;
  size_t done = 0;
  while (done < buffer.size()) {
    const uint64_t position = offset + done;
    if (position > static_cast<uint64_t>(INT64_MAX)) return false;
    const ssize_t got =
        ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(position));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The file shrank under us: what is missing cannot be read.
    if (got == 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}
