#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What makes a file the same file whatever name reaches it (a hard link, a symbolic link, a
// path through /proc): its device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Adds the identity of the file `path` names now, when it names one.
void AddFileIdentity(const std::string& path, std::vector<FileIdentity>* files);
