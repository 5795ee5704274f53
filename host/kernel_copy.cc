/*
 * Hands the copy to copy_file_range, which advances `to`'s own position.
 */
#include "host/kernel_copy.h"

#include <unistd.h>

ssize_t KernelCopyRange(int from, off64_t* position, int to, size_t bytes) {
  return ::copy_file_range(from, position, to, nullptr, bytes, 0);
}
