#include "platform/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool Fail(int error, std::string* reason) {
  if (reason) *reason = std::strerror(error);
  return false;
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes, std::string* reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(errno, reason);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that moves nothing without an error cannot finish either.
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return Fail(error, reason);
    }
    written += static_cast<size_t>(n);
  }
  // Some file systems report a lost write only when the file is closed.
  if (::close(fd) != 0) return Fail(errno, reason);
  return true;
}
