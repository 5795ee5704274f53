#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/chunk_cache.h"
#include "host/sector_source.h"

// The disk inside a Microsoft VHD or VHDX image (fixed or dynamic), opened read-only through
// libvhdi. A differencing image, which needs its parent, is refused and the parent never
// opened. libvhdi guards each file with a lock, so threads may read it.
class VhdiSource : public SectorSource {
 public:
  // nullptr with one line (without the path) when the image cannot or may not be read.
  static std::unique_ptr<VhdiSource> Open(const std::string& path, std::string* error);
  ~VhdiSource() override;
  VhdiSource(const VhdiSource&) = delete;
  VhdiSource& operator=(const VhdiSource&) = delete;
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  bool ConcurrentReads() const override { return true; }
  void AddFilesRead(std::vector<FileIdentity>* files) const override;
  // VHDX rather than VHD.
  bool Vhdx() const { return vhdx_; }

 private:
  class Handle;  // libvhdi's file, closed and freed with it
  VhdiSource(std::unique_ptr<Handle> handle, std::string path, uint64_t size, bool vhdx);
  bool Fetch(uint64_t offset, std::span<uint8_t> buffer);

  std::unique_ptr<Handle> handle_;
  std::string path_;
  uint64_t size_;
  bool vhdx_;
  ChunkCache cache_;
};
