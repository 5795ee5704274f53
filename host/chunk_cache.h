#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

// What a container keeps of its decoded chunks: more than a large FAT's directories need to be
// read twice, little beside the memory the program itself takes.
inline constexpr uint64_t kContainerCacheBytes = 32u << 20;

// The decoded chunks of a container, kept so that each one is read and decompressed once while
// the program reads the sectors in it one by one. Reads are aligned to whole chunks and the
// least recently used ones leave first. Safe to use from several threads (they take turns).
class ChunkCache {
 public:
  // Reads `buffer.size()` bytes of the container's disk at `offset` (whole chunks, within `size`
  // bytes of disk); false when any byte cannot be had.
  using Fetch = std::function<bool(uint64_t offset, std::span<uint8_t> buffer)>;

  // Chunks of `chunkBytes` (at least 512), at most `capacityBytes` of them held.
  ChunkCache(uint64_t chunkBytes, uint64_t capacityBytes);
  // Fills the whole buffer from `offset` of a disk of `size` bytes; false when any byte lies past
  // the end or a chunk it needs cannot be read (those chunks are not kept, a later read retries).
  bool Read(uint64_t offset, std::span<uint8_t> buffer, uint64_t size, const Fetch& fetch);
  // Forgets every chunk: the container was opened again.
  void Clear();
  uint64_t ChunkBytes() const { return chunkBytes_; }

 private:
  struct Chunk {
    uint64_t index;
    // Left unset until fetched into: the library writes every byte, or the chunk is not kept.
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
  };
  const Chunk* Find(uint64_t index);
  void Keep(Chunk chunk);
  bool FetchRun(uint64_t first, uint64_t count, uint64_t size, const Fetch& fetch);

  uint64_t chunkBytes_;
  uint64_t capacityChunks_;
  std::mutex mutex_;
  std::list<Chunk> chunks_;  // most recently used first
  std::unordered_map<uint64_t, std::list<Chunk>::iterator> byIndex_;
};
