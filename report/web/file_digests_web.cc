#include "report/file_digests.h"

// The page has no libcrypto: --hash says that a digest could not be made, as a FIPS build
// without the digest would, and nothing is hashed.

struct FileDigests::Context {};

FileDigests::FileDigests(std::span<const DigestKind> kinds) : ok_(kinds.empty()) {}
FileDigests::~FileDigests() = default;
FileDigests::FileDigests(FileDigests&&) noexcept = default;
FileDigests& FileDigests::operator=(FileDigests&&) noexcept = default;

bool FileDigests::Begin() {
  return ok_;
}

void FileDigests::Update(std::span<const uint8_t>) {}

bool FileDigests::Finish(std::vector<FileDigest>* digests) {
  digests->clear();
  return ok_;
}
