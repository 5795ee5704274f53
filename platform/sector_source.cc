/*
 * Reads bytes at a given offset from memory or from an open file, filling the whole buffer or
 * returning false. Open settles the size once, and the FileSource it returns owns the descriptor
 * until destroyed. Its reads use pread, which ignores the descriptor's position, so they may come
 * in any order.
 */
#include "platform/sector_source.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool MemorySource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  const uint64_t size = bytes_.size();
  // Subtracting avoids a sum that could wrap, and the first test keeps the subtraction from
  // wrapping. Of 1024 bytes, offset 1000 leaves 24, so a request for 25 is refused.
  if (offset > size || buffer.size() > size - offset) return false;
  if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
  return true;
}

namespace {

std::string Reason(const std::string& path, const char* what) {
  return path + ": " + what;
}

}  // namespace

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, std::string* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error) *error = Reason(path, std::strerror(errno));
    return nullptr;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // The reason is taken before close, which may change errno.
    if (error) *error = Reason(path, std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  uint64_t size = 0;
  if (S_ISREG(status.st_mode)) {
    size = static_cast<uint64_t>(status.st_size);
  } else if (S_ISBLK(status.st_mode)) {
    uint64_t deviceSize = 0;
    if (::ioctl(fd, BLKGETSIZE64, &deviceSize) == 0) {
      size = deviceSize;
    } else {
      // Used when the ioctl fails; moving the position here does not affect later preads.
      const off_t end = ::lseek(fd, 0, SEEK_END);
      if (end < 0) {
        if (error) *error = Reason(path, std::strerror(errno));
        ::close(fd);
        return nullptr;
      }
      size = static_cast<uint64_t>(end);
    }
  } else {
    // Directories, pipes and character devices have no fixed size to read sectors from.
    if (error) *error = Reason(path, "not an image file or block device");
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(fd, size));
}

FileSource::~FileSource() {
  ::close(fd_);
}

bool FileSource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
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
    // pread may return less than asked, so the loop goes on from where it stopped.
    done += static_cast<size_t>(got);
  }
  return true;
}
