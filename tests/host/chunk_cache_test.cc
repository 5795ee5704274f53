/*
 * Exercises the chunk cache against an in-memory disk that records which chunks were fetched. Each
 * test builds a disk and a cache of 4096-byte chunks, then passes the disk's fetch function and
 * its size with every read. Comparing the returned bytes with the disk shows that data is right,
 * while the fetch counts show whether it came from memory or from the disk. The fetch function
 * points back into the disk, so the disk must stay in place and outlive it.
 */
#include "host/chunk_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>

namespace {

// A disk of counting bytes whose fetches are counted chunk by chunk.
struct CountedDisk {
  std::vector<uint8_t> bytes;
  std::map<uint64_t, int> fetches;  // by chunk
  uint64_t failing = UINT64_MAX;    // a chunk that cannot be read
  // Must be set before a fetch runs: the loops divide by it and step by it.
  uint64_t chunk = 0;
  ChunkCache::Fetch Fetcher() {
    return [this](uint64_t offset, std::span<uint8_t> buffer) {
      // Stepping by whole chunks visits every chunk touched when the range starts on a chunk
      // boundary. The check runs before any counting or copying, so a refused fetch leaves both
      // the counts and the buffer unchanged.
      for (uint64_t at = offset; at < offset + buffer.size(); at += chunk) {
        if (at / chunk == failing) return false;
      }
      for (uint64_t at = offset; at < offset + buffer.size(); at += chunk) ++fetches[at / chunk];
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(),
                  buffer.begin());
      return true;
    };
  }
};

CountedDisk Disk(size_t size, uint64_t chunk) {
  CountedDisk disk;
  disk.bytes.resize(size);
  // The byte at offset n is (7 + n) mod 256, so offset 249 holds 0.
  std::iota(disk.bytes.begin(), disk.bytes.end(), uint8_t{7});
  disk.chunk = chunk;
  return disk;
}

TEST(ChunkCacheTest, SectorBySectorReadsDecodeEachChunkOnce) {
  CountedDisk disk = Disk(64 * 4096 + 1000, 4096);  // the last chunk is short
  // 1 MiB has room for 256 chunks, so all 65 stay cached and the second and third passes need no
  // fetch.
  ChunkCache cache(4096, 1u << 20);
  const ChunkCache::Fetch fetch = disk.Fetcher();
  for (int pass = 0; pass < 3; ++pass) {
    // Only whole sectors are read: sector 512 starts at 262144, inside the short chunk 64, and
    // sector 513 would end 24 bytes past the disk.
    for (uint64_t sector = 0; sector * 512 + 512 <= disk.bytes.size(); ++sector) {
      std::vector<uint8_t> buffer(512);
      ASSERT_TRUE(cache.Read(sector * 512, buffer, disk.bytes.size(), fetch));
      EXPECT_EQ(buffer[0], disk.bytes[sector * 512]);
      EXPECT_EQ(buffer[511], disk.bytes[sector * 512 + 511]);
    }
  }
  EXPECT_EQ(disk.fetches.size(), 65u);
  for (const auto& [chunk, count] : disk.fetches) EXPECT_EQ(count, 1) << chunk;
}

TEST(ChunkCacheTest, ReadsAcrossChunksAndRefusesPastTheEnd) {
  CountedDisk disk = Disk(10 * 4096, 4096);
  ChunkCache cache(4096, 1u << 20);
  std::vector<uint8_t> buffer(3 * 4096 + 100);
  // Bytes 4000 to 16387 take 96 bytes of chunk 0, chunks 1 to 3 whole, and 4 bytes of chunk 4.
  ASSERT_TRUE(cache.Read(4000, buffer, disk.bytes.size(), disk.Fetcher()));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), disk.bytes.begin() + 4000));
  std::vector<uint8_t> tail(200);
  EXPECT_FALSE(cache.Read(disk.bytes.size() - 100, tail, disk.bytes.size(), disk.Fetcher()));
  // Here offset plus length wraps round to 189, which a plain comparison with the disk size would
  // accept.
  EXPECT_FALSE(cache.Read(~uint64_t{0} - 10, tail, disk.bytes.size(), disk.Fetcher()));
}

TEST(ChunkCacheTest, TheShortLastChunkIsKeptWithItsBytes) {
  CountedDisk disk = Disk(8 * 4096 + 1000, 4096);
  ChunkCache cache(4096, 1u << 20);
  const ChunkCache::Fetch fetch = disk.Fetcher();
  std::vector<uint8_t> most(disk.bytes.size() - 100);
  ASSERT_TRUE(cache.Read(100, most, disk.bytes.size(), fetch));
  EXPECT_TRUE(std::equal(most.begin(), most.end(), disk.bytes.begin() + 100));
  // The partial chunks at both ends were kept; reading inside them again fetches nothing.
  const std::map<uint64_t, int> fetched = disk.fetches;
  std::vector<uint8_t> tail(999);
  // One byte into the last chunk plus 999 bytes ends exactly at the disk's end, so this read is
  // allowed.
  ASSERT_TRUE(cache.Read(8 * 4096 + 1, tail, disk.bytes.size(), fetch));
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), disk.bytes.begin() + 8 * 4096 + 1));
  std::vector<uint8_t> head(50);
  ASSERT_TRUE(cache.Read(120, head, disk.bytes.size(), fetch));
  EXPECT_TRUE(std::equal(head.begin(), head.end(), disk.bytes.begin() + 120));
  EXPECT_EQ(disk.fetches, fetched);
}

TEST(ChunkCacheTest, AnUnreadableChunkFailsOnlyTheReadsThatNeedIt) {
  CountedDisk disk = Disk(16 * 4096, 4096);
  disk.failing = 5;
  ChunkCache cache(4096, 1u << 20);
  std::vector<uint8_t> whole(disk.bytes.size());
  // One bad chunk fails the whole read, though the fifteen others can be read.
  EXPECT_FALSE(cache.Read(0, whole, disk.bytes.size(), disk.Fetcher()));
  // The chunks beside it were kept: reading them fetches nothing again.
  const size_t fetched = disk.fetches.size();
  std::vector<uint8_t> before(4096);
  std::vector<uint8_t> after(4096);
  EXPECT_TRUE(cache.Read(4 * 4096, before, disk.bytes.size(), disk.Fetcher()));
  EXPECT_TRUE(cache.Read(6 * 4096, after, disk.bytes.size(), disk.Fetcher()));
  EXPECT_EQ(disk.fetches.size(), fetched);
  std::vector<uint8_t> bad(512);
  EXPECT_FALSE(cache.Read(5 * 4096 + 512, bad, disk.bytes.size(), disk.Fetcher()));
}

TEST(ChunkCacheTest, HoldsNoMoreThanItsCapacity) {
  CountedDisk disk = Disk(64 * 4096, 4096);
  // Room for eight chunks: 63 others are read before any chunk comes round again.
  ChunkCache cache(4096, 8 * 4096);
  std::vector<uint8_t> buffer(512);
  for (int pass = 0; pass < 2; ++pass)
    for (uint64_t chunk = 0; chunk < 64; ++chunk)
      ASSERT_TRUE(cache.Read(chunk * 4096, buffer, disk.bytes.size(), disk.Fetcher()));
  // Sixty-four chunks through eight places: the second pass reads every one again.
  for (const auto& [chunk, count] : disk.fetches) EXPECT_EQ(count, 2) << chunk;
}

}  // namespace
