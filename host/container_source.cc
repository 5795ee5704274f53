/*
 * Works out from a file's first and last bytes which kind of disk image it holds, opens the
 * matching source and passes reads through to it. Open probes the file, picks the source and wraps
 * it, and Refresh runs Open again on the same path and takes over the result. Failed reads of a
 * container are gathered under a mutex as joined runs, which Unreadable hands out. Those runs
 * outlive a Refresh, as do the identities of the files read before it.
 */
#include "host/container_source.h"

#include <algorithm>
#include <cstring>

#include "host/ewf_source.h"
#include "host/qcow_source.h"
#include "host/split_raw_source.h"
#include "host/vhdi_source.h"
#include "host/vmdk_source.h"

namespace {

// Also the size of a VHD footer, so that the signature of a footer at the file's end falls on the
// first byte of the tail.
constexpr size_t kSignatureBytes = 512;

// The size test comes first, so memcmp stays within a short or empty span. The length is passed
// because a signature may hold a zero byte, as EWF's does.
bool StartsWith(std::span<const uint8_t> bytes, const char* magic, size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

}  // namespace

const char* ContainerName(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::Raw:
      return "raw";
    case ContainerKind::SplitRaw:
      return "split raw";
    case ContainerKind::Ewf:
      return "E01";
    case ContainerKind::Qcow2:
      return "qcow2";
    case ContainerKind::Vmdk:
      return "VMDK";
    case ContainerKind::Vhd:
      return "VHD";
    case ContainerKind::Vhdx:
      return "VHDX";
  }
  return "raw";
}

// A head that names another format wins over whatever the tail holds. Empty spans match nothing
// and give Raw.
ContainerKind ContainerBySignature(std::span<const uint8_t> head, std::span<const uint8_t> tail) {
  // EWF's segment signature, "EVF" then 09 0D 0A FF 00.
  if (StartsWith(head, "EVF\x09\x0d\x0a\xff\x00", 8)) return ContainerKind::Ewf;
  if (StartsWith(head, "QFI\xfb", 4)) return ContainerKind::Qcow2;
  if (StartsWith(head, "KDMV", 4) || StartsWith(head, "COWD", 4) ||
      StartsWith(head, "# Disk DescriptorFile", 21))
    return ContainerKind::Vmdk;
  if (StartsWith(head, "vhdxfile", 8)) return ContainerKind::Vhdx;
  // A dynamic VHD starts with a copy of its footer; a fixed one has only the footer, at the end.
  if (StartsWith(head, "conectix", 8) || StartsWith(tail, "conectix", 8)) return ContainerKind::Vhd;
  return ContainerKind::Raw;
}

std::unique_ptr<ContainerSource> ContainerSource::Open(const std::string& path,
                                                       std::string* error) {
  std::string reason;
  std::unique_ptr<FileSource> file = FileSource::Open(path, &reason);
  if (!file) {
    if (error) *error = reason;
    return nullptr;
  }
  // A file of 300 bytes gives a head of 300 and no tail; one of exactly 512 gives the same bytes
  // for both.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(file->Size(), kSignatureBytes)));
  std::vector<uint8_t> tail(file->Size() >= kSignatureBytes ? kSignatureBytes : 0);
  // A head or tail that cannot be read is emptied, so it matches no signature.
  if (!file->ReadAt(0, head)) head.clear();
  if (!tail.empty() && !file->ReadAt(file->Size() - tail.size(), tail)) tail.clear();
  const ContainerKind kind = ContainerBySignature(head, tail);
  std::unique_ptr<SectorSource> disk;
  switch (kind) {
    // Raw means only that no signature matched: the path may still be one of several numbered
    // pieces. A gap among them refuses the image, as the bytes after it would land at wrong
    // offsets.
    case ContainerKind::Raw: {
      std::string missing;
      const std::vector<std::string> pieces = SplitRawSource::Pieces(path, &missing);
      if (!missing.empty()) {
        if (error) *error = path + ": a split raw image whose piece " + missing + " is missing";
        return nullptr;
      }
      if (!pieces.empty()) {
        std::unique_ptr<SplitRawSource> split = SplitRawSource::Open(pieces, &reason);
        if (!split) {
          if (error) *error = reason;
          return nullptr;
        }
        return std::unique_ptr<ContainerSource>(
            new ContainerSource(path, ContainerKind::SplitRaw, std::move(split)));
      }
      // The file opened for its signature becomes the disk; the other kinds open the path again
      // through their own source.
      disk = std::move(file);
      break;
    }
    case ContainerKind::Ewf:
      disk = EwfSource::Open(path, &reason);
      break;
    case ContainerKind::Qcow2:
      disk = QcowSource::Open(path, &reason);
      break;
    case ContainerKind::Vmdk:
      disk = VmdkSource::Open(path, &reason);
      break;
    case ContainerKind::Vhd:
    case ContainerKind::Vhdx:
      disk = VhdiSource::Open(path, &reason);
      break;
    // ContainerBySignature does not return this kind; the case completes the switch.
    case ContainerKind::SplitRaw:
      break;
  }
  if (!disk) {
    if (error) *error = path + ": " + reason;
    return nullptr;
  }
  // VHD and VHDX share a library, which tells them apart.
  ContainerKind opened = kind;
  if (const auto* vhdi = dynamic_cast<const VhdiSource*>(disk.get()))
    opened = vhdi->Vhdx() ? ContainerKind::Vhdx : ContainerKind::Vhd;
  return std::unique_ptr<ContainerSource>(new ContainerSource(path, opened, std::move(disk)));
}

bool ContainerSource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  if (!disk_) return false;
  if (disk_->ReadAt(offset, buffer)) return true;
  // The offset test also keeps the subtraction below from wrapping.
  if (kind_ == ContainerKind::Raw || buffer.empty() || offset >= disk_->Size()) return false;
  const std::lock_guard lock(unreadableMutex_);
  uint64_t first = offset;
  uint64_t end = offset + std::min<uint64_t>(buffer.size(), disk_->Size() - offset);
  // Joined with the runs it touches, so that the runs stay as few as the places that fail.
  auto at = unreadable_.upper_bound(first);
  // With runs 0-512 and 1024-1536 kept, a failure at 512-1024 finds the second run, steps back to
  // the first because it ends at 512, and leaves the single run 0-1536.
  if (at != unreadable_.begin() && std::prev(at)->second >= first) --at;
  while (at != unreadable_.end() && at->first <= end) {
    first = std::min(first, at->first);
    end = std::max(end, at->second);
    at = unreadable_.erase(at);
  }
  unreadable_.emplace(first, end);
  return false;
}

std::vector<ContainerSource::Run> ContainerSource::Unreadable() const {
  const std::lock_guard lock(unreadableMutex_);
  std::vector<Run> runs;
  // Kept as first and end, handed out as offset and length: 512-1536 becomes offset 512, 1024
  // bytes.
  for (const auto& [first, end] : unreadable_) runs.push_back({first, end - first});
  return runs;
}

void ContainerSource::Refresh() {
  // Noted before the old disk is dropped, since the path may lead to other files afterwards.
  if (disk_) disk_->AddFilesRead(&readBefore_);
  std::unique_ptr<ContainerSource> fresh = Open(path_, nullptr);
  // path_ stays, so a later Refresh can still bring the disk back.
  if (!fresh) {
    disk_.reset();
    return;
  }
  kind_ = fresh->kind_;
  disk_ = std::move(fresh->disk_);
}

void ContainerSource::AddFilesRead(std::vector<FileIdentity>* files) const {
  files->insert(files->end(), readBefore_.begin(), readBefore_.end());
  if (disk_) disk_->AddFilesRead(files);
  AddFileIdentity(path_, files);
}
