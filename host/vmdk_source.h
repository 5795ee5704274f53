#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/chunk_cache.h"
#include "host/sector_source.h"

// The disk inside a VMware VMDK image (one file, or a descriptor with its extent files),
// opened read-only through libvmdk. zirore opens the extent files itself: only names in the
// descriptor's own directory, never a path the descriptor could send it to; a snapshot over a
// parent image is refused. libvmdk guards each handle with a lock, so threads may read it.
class VmdkSource : public SectorSource {
 public:
  // nullptr with one line (without the path) when the image cannot or may not be read.
  static std::unique_ptr<VmdkSource> Open(const std::string& path, std::string* error);
  ~VmdkSource() override;
  VmdkSource(const VmdkSource&) = delete;
  VmdkSource& operator=(const VmdkSource&) = delete;
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  bool ConcurrentReads() const override { return true; }
  void AddFilesRead(std::vector<FileIdentity>* files) const override;

 private:
  class Handle;  // libvmdk's handle and the pool of extent files, freed with it
  VmdkSource(std::unique_ptr<Handle> handle, std::vector<std::string> files, uint64_t size);
  bool Fetch(uint64_t offset, std::span<uint8_t> buffer);

  std::unique_ptr<Handle> handle_;
  std::vector<std::string> files_;  // the descriptor and the extents
  uint64_t size_;
  ChunkCache cache_;
};
