#include <cerrno>

#include "host/kernel_copy.h"

// The page's file system makes no copies of its own: every file's bytes are read and written.
ssize_t KernelCopyRange(int, off64_t*, int, size_t) {
  errno = ENOSYS;
  return -1;
}
