#pragma once

#include <cstdint>

// What makes a file the same file whatever name reaches it (a hard link, a symbolic link, a
// path through /proc): its device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
