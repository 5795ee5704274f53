/*
 * Hashes the same bytes with FileDigests and with the coreutils programs and requires equal hex,
 * so the reference is an independent implementation. One set goes through Begin, zero or more
 * Update calls and Finish, then starts over for the next stream. The second test runs no tools and
 * covers which kinds come back, their order and their names.
 */
#include "report/file_digests.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/fixtures/external_tools.h"

namespace {

// Bytes fed in uneven pieces, and a set used again for a second stream, give the digests that
// md5sum, sha1sum and sha256sum give of the same bytes.
TEST(FileDigestsTest, PiecesGiveWhatTheCoreutilsGiveOfTheWhole) {
  if (!HaveTools({"md5sum", "sha1sum", "sha256sum"})) GTEST_SKIP() << "coreutils missing";
  ScratchDir dir("file_digests");
  std::mt19937 random(23);
  FileDigests digests(kDigestKinds);
  ASSERT_FALSE(digests.Empty());
  for (const size_t size : {size_t{0}, size_t{1}, size_t{3 << 20} + 17}) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const std::string path = (dir.Path() / "bytes").string();
    // The stream is a temporary, closed and flushed when this statement ends, before the tools
    // open the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    ASSERT_TRUE(digests.Begin());
    // Pieces grow as 1, 4, 13, 40, the last cut to what is left; for size 0 Update is not called
    // at all.
    for (size_t at = 0, piece = 1; at < size; at += piece, piece = piece * 3 + 1)
      digests.Update(std::span(bytes).subspan(at, std::min(piece, size - at)));
    std::vector<FileDigest> found;
    ASSERT_TRUE(digests.Finish(&found));
    ASSERT_EQ(found.size(), 3u);
    for (const FileDigest& d : found) {
      const std::string tool = std::string(DigestKindName(d.kind)) + "sum";
      const ToolResult sum = RunTool(tool + " < " + ShellQuote(path));
      ASSERT_EQ(sum.exitCode, 0) << sum.output;
      EXPECT_EQ(d.hex, sum.output.substr(0, sum.output.find(' '))) << tool << " of " << size;
    }
  }
}

TEST(FileDigestsTest, OnlyTheKindsAskedForInTheirOrder) {
  const std::vector<DigestKind> asked = {DigestKind::Sha256, DigestKind::Md5};
  FileDigests digests(asked);
  ASSERT_TRUE(digests.Begin());
  std::vector<FileDigest> found;
  ASSERT_TRUE(digests.Finish(&found));
  ASSERT_EQ(found.size(), 2u);
  // Asked for as Sha256 then Md5, yet Md5 comes first: the order of the request does not count.
  EXPECT_EQ(found[0].kind, DigestKind::Md5);
  EXPECT_EQ(found[0].hex.size(), 32u);
  EXPECT_EQ(found[1].kind, DigestKind::Sha256);
  EXPECT_EQ(found[1].hex.size(), 64u);
  EXPECT_TRUE(FileDigests({}).Empty());
  for (const DigestKind kind : kDigestKinds) EXPECT_EQ(DigestKindOf(DigestKindName(kind)), kind);
  // Names are matched by case.
  EXPECT_FALSE(DigestKindOf("SHA1"));
}

}  // namespace
