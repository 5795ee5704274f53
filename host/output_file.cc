#include "host/output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "host/kernel_copy.h"
#include "host/sector_source.h"

namespace {

OutputStatus Fail(int error, std::string* reason) {
  if (reason) *reason = std::strerror(error);
  return OutputStatus::Failed;
}

OutputStatus Refuse(const char* why, std::string* reason) {
  if (reason) *reason = why;
  return OutputStatus::Refused;
}

bool IsRead(const struct stat& status, std::span<const FileIdentity> reading) {
  const FileIdentity identity{static_cast<uint64_t>(status.st_dev),
                              static_cast<uint64_t>(status.st_ino)};
  return std::find(reading.begin(), reading.end(), identity) != reading.end();
}

// Why a path that exists may not be written: a file being read, or what it is when it is no
// regular file; nullptr when it may be replaced.
const char* Refusal(const struct stat& status, std::span<const FileIdentity> reading) {
  if (IsRead(status, reading)) return "it is a disk image being read";
  switch (KindOfStatus(status)) {
    case PathKind::RegularFile:
      return nullptr;
    case PathKind::BlockDevice:
      return "a block device, not a regular file";
    case PathKind::Directory:
      return "a directory, not a regular file";
    case PathKind::Fifo:
      return "a FIFO (named pipe), not a regular file";
    case PathKind::Terminal:
      return "a terminal, not a regular file";
    case PathKind::CharDevice:
      return "a character device, not a regular file";
    case PathKind::Socket:
      return "a socket, not a regular file";
    default:
      return "not a regular file";
  }
}

// A pipe that no name in a file system holds (the program's standard output piped, a shell's
// `>(viewer)`): it keeps nothing that writing could destroy.
bool IsAnonymousPipe(const struct stat& status, const struct statfs& system) {
  return S_ISFIFO(status.st_mode) && system.f_type == PIPEFS_MAGIC;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// Creates a new file beside `place` under a hidden name of its own: ".NAME.zirore-XXXXXXXX".
int CreateTemporary(const std::string& place, std::string* temporary) {
  const size_t slash = place.find_last_of('/');
  // Cut so that a name near the system's limit of 255 bytes still leaves room for the rest.
  const std::string base =
      (slash == std::string::npos ? place : place.substr(slash + 1)).substr(0, 200);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    *temporary = DirectoryOf(place) + "." + base + ".zirore-" + suffix;
    // Created with the mode a new file gets from the umask; a replaced file's is set after.
    const int fd =
        ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

OutputStatus OpenPipe(const std::string& path, int* fd, std::string* reason) {
  // Not blocking in open, should the path have become a FIFO since it was looked at.
  const int opened = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (opened < 0) return Fail(errno, reason);
  // The path may have been replaced between the look and the open: the open file decides.
  struct stat status {};
  struct statfs system {};
  if (::fstat(opened, &status) != 0 || ::fstatfs(opened, &system) != 0 ||
      !IsAnonymousPipe(status, system)) {
    ::close(opened);
    return Refuse("not a regular file", reason);
  }
  const int flags = ::fcntl(opened, F_GETFL);
  if (flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(opened);
    return Fail(error, reason);
  }
  *fd = opened;
  return OutputStatus::Written;
}

}  // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept {
  *this = std::move(other);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    open_ = std::exchange(other.open_, false);
    pipe_ = other.pipe_;
    replacing_ = other.replacing_;
    newOnly_ = other.newOnly_;
    hasModified_ = other.hasModified_;
    modified_ = other.modified_;
    replaced_ = other.replaced_;
    place_ = std::move(other.place_);
    temporary_ = std::exchange(other.temporary_, std::string());
    reading_ = std::move(other.reading_);
  }
  return *this;
}

OutputFile::~OutputFile() {
  Discard();
}

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  open_ = false;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

OutputStatus OutputFile::Open(const std::string& path, std::span<const FileIdentity> reading,
                              OutputFile* file, std::string* reason) {
  *file = OutputFile();
  OutputFile& f = *file;
  f.reading_.assign(reading.begin(), reading.end());
  struct stat named {};
  struct statfs system {};
  if (::stat(path.c_str(), &named) != 0) {
    if (errno != ENOENT) return Fail(errno, reason);
    f.place_ = path;
  } else if (!IsRead(named, reading) && ::statfs(path.c_str(), &system) == 0 &&
             IsAnonymousPipe(named, system)) {
    f.place_ = path;
    f.pipe_ = true;
  } else if (const char* refusal = Refusal(named, reading)) {
    return Refuse(refusal, reason);
  } else {
    // The file a symbolic link names is replaced, not the link.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return Fail(errno, reason);
    f.place_ = resolved;
    std::free(resolved);
    // Renaming over a file needs only the directory's permission: a file its owner keeps from
    // being written is not replaced either.
    if (::faccessat(AT_FDCWD, f.place_.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno, reason);
    f.replacing_ = true;
    f.replaced_ = named;
  }
  f.open_ = true;
  return OutputStatus::Written;
}

OutputStatus OutputFile::OpenNew(const std::string& path, OutputFile* file, std::string* reason) {
  return OpenNewAt(AT_FDCWD, path, path, file, reason);
}

OutputStatus OutputFile::OpenNewIn(const OutputDirectory& directory, const std::string& name,
                                   const std::string& path, OutputFile* file, std::string* reason) {
  if (directory.fd_ < 0) return Fail(EBADF, reason);
  return OpenNewAt(directory.fd_, name, path, file, reason);
}

OutputStatus OutputFile::OpenNewAt(int directory, const std::string& name, const std::string& path,
                                   OutputFile* file, std::string* reason) {
  *file = OutputFile();
  // Made at once under its own name: O_EXCL makes it new or fails, whatever stands there (a
  // dangling link too), so no temporary name and rename are needed to replace nothing. What a
  // failure leaves is this new file, which Discard removes.
  const int fd = ::openat(directory, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Refuse("it exists already", reason);
    return Fail(errno, reason);
  }
  file->place_ = path;
  file->temporary_ = path;
  file->fd_ = fd;
  file->newOnly_ = true;
  file->open_ = true;
  return OutputStatus::Written;
}

bool OutputFile::Start(std::string* reason) {
  if (fd_ >= 0) return true;
  if (!open_) {
    Fail(EBADF, reason);
    return false;
  }
  if (pipe_) {
    if (OpenPipe(place_, &fd_, reason) == OutputStatus::Written) return true;
    Discard();
    return false;
  }
  fd_ = CreateTemporary(place_, &temporary_);
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    Discard();
    Fail(error, reason);
    return false;
  }
  if (replacing_) {
    // Best effort: only root or the owner may give the file its old owner back.
    (void)::fchown(fd_, replaced_.st_uid, replaced_.st_gid);
    if (::fchmod(fd_, replaced_.st_mode & 07777) != 0) {
      const int error = errno;
      Discard();
      Fail(error, reason);
      return false;
    }
  }
  return true;
}

bool OutputFile::Write(std::span<const uint8_t> bytes, std::string* reason) {
  if (!Start(reason)) return false;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that moves nothing without an error cannot finish either.
      Fail(n < 0 ? errno : ENOSPC, reason);
      Discard();
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

KernelCopy OutputFile::CopyFrom(int from, uint64_t offset, uint64_t bytes, uint64_t* copied,
                                std::string* reason) {
  *copied = 0;
  if (!Start(reason)) return KernelCopy::Failed;
  auto position = static_cast<off64_t>(offset);
  while (*copied < bytes) {
    const ssize_t n = KernelCopyRange(from, &position, fd_, static_cast<size_t>(bytes - *copied));
    if (n > 0) {
      *copied += static_cast<uint64_t>(n);
      continue;
    }
    // The source ends early: the caller's read finds why.
    if (n == 0) return KernelCopy::Copied;
    switch (errno) {
      case EINTR:
        continue;
      case EXDEV:
      case EINVAL:
      case ENOSYS:
      case EOPNOTSUPP:
      case EBADF:
      case EPERM:
        return KernelCopy::Unsupported;
      case EIO:
        // Which side failed is not told: a read of the source's bytes says so when it was the
        // source, and writing them meets the error again when it was not.
        return KernelCopy::Copied;
      default: {
        Fail(errno, reason);
        Discard();
        return KernelCopy::Failed;
      }
    }
  }
  return KernelCopy::Copied;
}

OutputStatus OutputFile::Commit(std::string* reason) {
  if (!Start(reason)) return OutputStatus::Failed;
  // A replaced file's old content stays until the new one is on the disk, so that a crash
  // right after the rename cannot leave it empty.
  if (replacing_ && ::fsync(fd_) != 0) {
    const int error = errno;
    Discard();
    return Fail(error, reason);
  }
  if (hasModified_) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified_};
    if (::futimens(fd_, times) != 0) {
      const int error = errno;
      Discard();
      return Fail(error, reason);
    }
  }
  // Some file systems report a lost write only when the file is closed.
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    const int error = errno;
    Discard();
    return Fail(error, reason);
  }
  if (temporary_.empty() || newOnly_) {
    temporary_.clear();
    open_ = false;
    return OutputStatus::Written;
  }
  // The place may have changed while the file was written.
  struct stat now {};
  if (::stat(place_.c_str(), &now) == 0) {
    if (const char* refusal = Refusal(now, reading_)) {
      Discard();
      return Refuse(refusal, reason);
    }
  }
  if (::rename(temporary_.c_str(), place_.c_str()) != 0) {
    const int error = errno;
    Discard();
    return Fail(error, reason);
  }
  temporary_.clear();
  open_ = false;
  return OutputStatus::Written;
}

OutputDirectory::OutputDirectory(OutputDirectory&& other) noexcept {
  *this = std::move(other);
}

OutputDirectory& OutputDirectory::operator=(OutputDirectory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OutputDirectory::~OutputDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputDirectory::Open(const std::string& path, OutputDirectory* directory,
                           std::string* reason) {
  *directory = OutputDirectory();
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Fail(errno, reason);
    return false;
  }
  directory->fd_ = fd;
  directory->path_ = path;
  return true;
}

OutputStatus CreateNewDirectory(const std::string& path, std::string* reason) {
  if (::mkdir(path.c_str(), 0777) == 0) return OutputStatus::Written;
  if (errno == EEXIST) return Refuse("it exists already", reason);
  return Fail(errno, reason);
}

OutputStatus WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes,
                             std::span<const FileIdentity> reading, std::string* reason) {
  OutputFile file;
  const OutputStatus opened = OutputFile::Open(path, reading, &file, reason);
  if (opened != OutputStatus::Written) return opened;
  if (!file.Write(bytes, reason)) return OutputStatus::Failed;
  return file.Commit(reason);
}
