/*
 * Looks a path up through its links; when stat fails, nothing is added.
 */
#include "host/file_identity.h"

#include <sys/stat.h>

void AddFileIdentity(const std::string& path, std::vector<FileIdentity>* files) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0)
    files->push_back({static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)});
}
