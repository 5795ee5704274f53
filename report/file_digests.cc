/*
 * Feeds one stream of bytes to several libcrypto digests at once. The constructor makes a context
 * for each kind asked for; then Begin, Update as often as needed and Finish run per stream, and
 * the next Begin reuses the contexts. The shared `ok_` flag is sticky: after one failure no more
 * hashing is done, and Begin and Finish return false.
 */
#include "report/file_digests.h"

#include <openssl/evp.h>

#include <algorithm>

namespace {

const EVP_MD* DigestOf(DigestKind kind) {
  switch (kind) {
    case DigestKind::Md5:
      return EVP_md5();
    case DigestKind::Sha1:
      return EVP_sha1();
    case DigestKind::Sha256:
      return EVP_sha256();
  }
  return nullptr;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

struct FileDigests::Context {
  DigestKind kind;
  std::unique_ptr<EVP_MD_CTX, ContextFree> handle;
};

FileDigests::FileDigests(std::span<const DigestKind> kinds) {
  // Going through kDigestKinds fixes the output order and makes a kind given twice count once.
  for (const DigestKind kind : kDigestKinds) {
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
    auto context = std::make_unique<Context>(Context{kind, {EVP_MD_CTX_new(), {}}});
    ok_ = ok_ && context->handle != nullptr;
    contexts_.push_back(std::move(context));
  }
}

// Defined here because Context is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
FileDigests::~FileDigests() = default;
FileDigests::FileDigests(FileDigests&&) noexcept = default;
FileDigests& FileDigests::operator=(FileDigests&&) noexcept = default;

bool FileDigests::Begin() {
  for (const auto& c : contexts_) {
    if (!ok_) break;
    ok_ = EVP_DigestInit_ex(c->handle.get(), DigestOf(c->kind), nullptr) == 1;
  }
  return ok_;
}

void FileDigests::Update(std::span<const uint8_t> bytes) {
  for (const auto& c : contexts_) {
    if (ok_) ok_ = EVP_DigestUpdate(c->handle.get(), bytes.data(), bytes.size()) == 1;
  }
}

bool FileDigests::Finish(std::vector<FileDigest>* digests) {
  digests->clear();
  static constexpr char kHex[] = "0123456789abcdef";
  for (const auto& c : contexts_) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(c->handle.get(), value, &length) != 1) {
      ok_ = false;
      digests->clear();
      return false;
    }
    FileDigest digest{c->kind, std::string(size_t{length} * 2, '0')};
    for (unsigned int i = 0; i < length; ++i) {
      // High nibble first: byte A7h becomes "a7".
      digest.hex[2 * i] = kHex[value[i] >> 4];
      digest.hex[2 * i + 1] = kHex[value[i] & 0x0F];
    }
    digests->push_back(std::move(digest));
  }
  return true;
}
