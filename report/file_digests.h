#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/digest_kinds.h"

// One finished digest, as lower-case hex.
struct FileDigest {
  DigestKind kind = DigestKind::Md5;
  std::string hex;
};

// The digests of one stream of bytes, each kind asked for fed the same bytes as they come, by
// OpenSSL's libcrypto. Reused from file to file: Begin starts a new stream. A digest the
// library refuses (a FIPS build without MD5) leaves the set unusable: Begin and Finish say so.
class FileDigests {
 public:
  explicit FileDigests(std::span<const DigestKind> kinds);
  ~FileDigests();
  FileDigests(FileDigests&&) noexcept;
  FileDigests& operator=(FileDigests&&) noexcept;

  bool Empty() const { return contexts_.empty(); }
  [[nodiscard]] bool Begin();
  void Update(std::span<const uint8_t> bytes);
  // The digests of the bytes since Begin, in the kinds' order; false when the library failed.
  [[nodiscard]] bool Finish(std::vector<FileDigest>* digests);

 private:
  struct Context;
  std::vector<std::unique_ptr<Context>> contexts_;
  bool ok_ = true;
};
