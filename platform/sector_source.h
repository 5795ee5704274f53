#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A read-only store of bytes that a volume is read from: an image file, a block device, or memory.
// There is no write operation.
class SectorSource {
 public:
  virtual ~SectorSource() = default;
  virtual uint64_t Size() const = 0;
  // Fills the whole buffer from offset; false when any byte lies past the end or the device fails.
  virtual bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) = 0;
};

// Bytes held in memory: tests, the fuzzer and the sample disk.
class MemorySource : public SectorSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// An image file or block device, opened read-only.
class FileSource : public SectorSource {
 public:
  // Opens path read-only; nullptr with a one-line reason when it cannot.
  static std::unique_ptr<FileSource> Open(const std::string& path, std::string* error);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;

 private:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};
