#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/chunk_cache.h"
#include "host/sector_source.h"

// The disk inside a QEMU qcow2 (or qcow) image, opened read-only through libqcow. An image
// over a backing file is refused, never followed (the name inside an image may be any path),
// and so is an encrypted one. libqcow guards each file with a lock, so threads may read it.
class QcowSource : public SectorSource {
 public:
  // nullptr with one line (without the path) when the image cannot or may not be read.
  static std::unique_ptr<QcowSource> Open(const std::string& path, std::string* error);
  ~QcowSource() override;
  QcowSource(const QcowSource&) = delete;
  QcowSource& operator=(const QcowSource&) = delete;
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  bool ConcurrentReads() const override { return true; }
  void AddFilesRead(std::vector<FileIdentity>* files) const override;

 private:
  class Handle;  // libqcow's file, closed and freed with it
  QcowSource(std::unique_ptr<Handle> handle, std::string path, uint64_t size);
  bool Fetch(uint64_t offset, std::span<uint8_t> buffer);

  std::unique_ptr<Handle> handle_;
  std::string path_;
  uint64_t size_;
  ChunkCache cache_;
};
