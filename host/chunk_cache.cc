#include "host/chunk_cache.h"

#include <algorithm>
#include <cstring>

namespace {

// A run of missing chunks is fetched together, up to this many bytes at a time.
constexpr uint64_t kRunBytes = 4u << 20;

}  // namespace

ChunkCache::ChunkCache(uint64_t chunkBytes, uint64_t capacityBytes)
    : chunkBytes_(std::max<uint64_t>(chunkBytes, 512)),
      capacityChunks_(std::max<uint64_t>(capacityBytes / chunkBytes_, 2)) {}

void ChunkCache::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  chunks_.clear();
  byIndex_.clear();
}

const ChunkCache::Chunk* ChunkCache::Find(uint64_t index) {
  const auto found = byIndex_.find(index);
  if (found == byIndex_.end()) return nullptr;
  chunks_.splice(chunks_.begin(), chunks_, found->second);
  return &*found->second;
}

void ChunkCache::Keep(Chunk chunk) {
  if (byIndex_.count(chunk.index) != 0) return;
  while (chunks_.size() >= capacityChunks_) {
    byIndex_.erase(chunks_.back().index);
    chunks_.pop_back();
  }
  const uint64_t index = chunk.index;
  chunks_.push_front(std::move(chunk));
  byIndex_[index] = chunks_.begin();
}

bool ChunkCache::FetchRun(uint64_t first, uint64_t count, uint64_t size, const Fetch& fetch) {
  // Each chunk is fetched straight into the memory that keeps it: a run fetched at once had to
  // be zeroed and copied again chunk by chunk, which cost more than the library's calls.
  bool all = true;
  for (uint64_t i = first; i < first + count; ++i) {
    const uint64_t start = i * chunkBytes_;
    const auto bytes = static_cast<size_t>(std::min(chunkBytes_, size - start));
    Chunk chunk{i, std::unique_ptr<uint8_t[]>(new uint8_t[bytes]), bytes};
    if (fetch(start, {chunk.bytes.get(), bytes}))
      Keep(std::move(chunk));
    else
      all = false;  // not kept: a later read retries it
  }
  return all;
}

bool ChunkCache::Read(uint64_t offset, std::span<uint8_t> buffer, uint64_t size,
                      const Fetch& fetch) {
  if (offset > size || buffer.size() > size - offset) return false;
  if (buffer.empty()) return true;
  const std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t last = (offset + buffer.size() - 1) / chunkBytes_;
  const uint64_t runChunks = std::max<uint64_t>(
      1, std::min(kRunBytes / chunkBytes_, capacityChunks_ > 1 ? capacityChunks_ / 2 : 1));
  uint64_t index = offset / chunkBytes_;
  while (index <= last) {
    const Chunk* chunk = Find(index);
    const uint64_t chunkStart = index * chunkBytes_;
    if (chunk == nullptr && chunkStart >= offset) {
      // Whole chunks inside a large read (a FAT) go straight to the caller, decoded once there:
      // kept, they would only push out the directories' chunks.
      uint64_t count = 0;
      while (index + count <= last &&
             chunkStart + (count + 1) * chunkBytes_ <= offset + buffer.size() &&
             byIndex_.count(index + count) == 0)
        ++count;
      if (count >= 2) {
        const auto at = static_cast<size_t>(chunkStart - offset);
        if (fetch(chunkStart, buffer.subspan(at, static_cast<size_t>(count * chunkBytes_)))) {
          index += count;
          continue;
        }
        // Some chunk of it is unreadable: the readable ones are kept, one by one.
        if (!FetchRun(index, count, size, fetch)) return false;
        continue;
      }
    }
    if (chunk == nullptr) {
      uint64_t count = 1;
      while (index + count <= last && count < runChunks && byIndex_.count(index + count) == 0)
        ++count;
      if (!FetchRun(index, count, size, fetch)) return false;
      chunk = Find(index);
      if (chunk == nullptr) return false;
    }
    const uint64_t from = std::max(offset, chunkStart);
    const uint64_t to = std::min<uint64_t>(offset + buffer.size(), chunkStart + chunk->size);
    if (to <= from) return false;
    std::memcpy(buffer.data() + (from - offset), chunk->bytes.get() + (from - chunkStart),
                static_cast<size_t>(to - from));
    ++index;
  }
  return true;
}
