#pragma once

#include <sys/types.h>

#include <cstddef>

// Up to `bytes` bytes copied by the kernel from `from` at `*position` (moved on by what was
// copied) to where `to` stands: the count, 0 at the source's end, -1 with errno set. Where
// the kernel has no such copy, -1 with ENOSYS, and the caller reads and writes instead.
ssize_t KernelCopyRange(int from, off64_t* position, int to, size_t bytes);
