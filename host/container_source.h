#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/sector_source.h"

// What a disk image comes in: the raw disk itself, or a container around it.
enum class ContainerKind { Raw, SplitRaw, Ewf, Qcow2, Vmdk, Vhd, Vhdx };

// The container's name as the answers give it: "raw", "split raw", "E01", "qcow2", "VMDK",
// "VHD", "VHDX".
const char* ContainerName(ContainerKind kind);

// The kind of container that `head` (the first bytes of a file, at least 512 when it has
// them) and `tail` (its last 512 bytes, or nothing) show by their signatures; Raw for none.
ContainerKind ContainerBySignature(std::span<const uint8_t> head, std::span<const uint8_t> tail);

// The disk that an image path holds, whatever it comes in: recognised by the signature of
// the file (never by its name; only the pieces of a split raw image are found by their
// numbered names), opened read-only. Before the disk is read again it opens the path afresh,
// container and all, so that a re-read reads what the path names now; when that fails the
// disk is empty and every read fails.
class ContainerSource : public SectorSource {
 public:
  // nullptr with one line "PATH: what it is" when the path cannot be opened, is no image, or
  // is a container that needs what is not there (a missing segment, a backing file, a key).
  static std::unique_ptr<ContainerSource> Open(const std::string& path, std::string* error);
  uint64_t Size() const override { return disk_ ? disk_->Size() : 0; }
  // A container's read that fails is kept (Unreadable); a raw file's is not the container's.
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  bool ConcurrentReads() const override { return disk_ && disk_->ConcurrentReads(); }
  void Refresh() override;
  bool NextData(uint64_t* offset) const override { return !disk_ || disk_->NextData(offset); }
  void AddFilesRead(std::vector<FileIdentity>* files) const override;
  bool FileRunAt(uint64_t offset, uint64_t length, FileRun* run) const override {
    return disk_ && disk_->FileRunAt(offset, length, run);
  }
  ContainerKind Kind() const { return kind_; }
  const std::string& Path() const { return path_; }
  // A run of the disk's bytes that a read could not have from the container.
  struct Run {
    uint64_t offset = 0;
    uint64_t bytes = 0;
    bool operator==(const Run&) const = default;
  };
  // The runs that the reads so far could not have, joined where they touch, in disk order.
  // Always empty for a raw image.
  std::vector<Run> Unreadable() const;

 private:
  ContainerSource(std::string path, ContainerKind kind, std::unique_ptr<SectorSource> disk)
      : path_(std::move(path)), kind_(kind), disk_(std::move(disk)) {}

  std::string path_;
  ContainerKind kind_;
  std::unique_ptr<SectorSource> disk_;
  std::vector<FileIdentity> readBefore_;     // files of the containers opened before this one
  mutable std::mutex unreadableMutex_;       // reads may fail on several threads at once
  std::map<uint64_t, uint64_t> unreadable_;  // first byte: one past the last
};
