#include "image/volume_choice.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "image/volume_probe.h"

namespace {

// An all-zero image is told apart from a damaged one by this much of its start; the holes of
// a sparse image are skipped without reading.
constexpr uint64_t kZeroScanBytes = 64u << 20;
// The sector that partition tables, probes and boot sectors all start in.
constexpr uint64_t kFirstSectorBytes = 512;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

const char* TableName(TableKind kind) {
  return kind == TableKind::Gpt ? "a GPT partition table" : "an MBR partition table";
}

// The first partition of a FAT type, FAT volume or not: the one a refusal speaks of.
const Partition* FirstFatTyped(const PartitionTable& table) {
  for (const Partition& partition : table.partitions)
    if (partition.fat && !partition.extended) return &partition;
  return nullptr;
}

// The file with its first sector read once: finding a volume asks that sector in turn for a
// partition table, for another file system and for a boot sector. Every other read, and one
// reaching past the sector, goes to the file.
class FirstSectorHeld : public SectorSource {
 public:
  explicit FirstSectorHeld(SectorSource& file)
      : file_(file),
        first_(static_cast<size_t>(std::min<uint64_t>(kFirstSectorBytes, file.Size()))) {
    held_ = !first_.empty() && file_.ReadAt(0, first_);
  }
  uint64_t Size() const override { return file_.Size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    if (!held_ || offset > first_.size() || buffer.size() > first_.size() - offset)
      return file_.ReadAt(offset, buffer);
    std::copy_n(first_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(),
                buffer.begin());
    return true;
  }
  bool NextData(uint64_t* offset) const override { return file_.NextData(offset); }

 private:
  SectorSource& file_;
  std::vector<uint8_t> first_;
  bool held_ = false;
};

}  // namespace

bool ParseVolumeName(std::string_view text, DriveOption* drive, std::string* error) {
  DriveOption parsed = *drive;
  parsed.partition = 0;
  parsed.offsetGiven = false;
  parsed.offset = 0;
  const size_t twin = text.rfind("@@");
  size_t digits = 0;
  while (digits < text.size() && IsDigit(text[text.size() - 1 - digits])) ++digits;
  if (twin != std::string_view::npos && twin + 2 < text.size()) {
    std::string_view number = text.substr(twin + 2);
    const bool sectors = number.back() == 's' || number.back() == 'S';
    if (sectors) number.remove_suffix(1);
    bool allDigits = !number.empty();
    for (const char c : number) allDigits = allDigits && IsDigit(c);
    if (allDigits) {
      uint64_t value = 0;
      for (const char c : number) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
          *error = "offset @@" + std::string(text.substr(twin + 2)) + " is too large";
          return false;
        }
        value = value * 10 + digit;
      }
      if (sectors) {
        if (value > UINT64_MAX / 512) {
          *error = "offset @@" + std::string(text.substr(twin + 2)) + " is too large";
          return false;
        }
        value *= 512;
      }
      parsed.offsetGiven = true;
      parsed.offset = value;
      text = text.substr(0, twin);
    }
  }
  if (!parsed.offsetGiven && digits >= 1 && digits <= 3 && text.size() > digits &&
      text[text.size() - 1 - digits] == '@') {
    int partition = 0;
    for (const char c : text.substr(text.size() - digits)) partition = partition * 10 + (c - '0');
    if (partition < 1) {
      *error = "partition @" + std::string(text.substr(text.size() - digits)) +
               " out of range (partitions count from 1)";
      return false;
    }
    parsed.partition = partition;
    text.remove_suffix(digits + 1);
  }
  if (text.empty()) {
    *error = "no image file or device given";
    return false;
  }
  parsed.path = std::string(text);
  *drive = std::move(parsed);
  return true;
}

std::vector<const Partition*> FatPartitions(SectorSource& file, const PartitionTable& table) {
  std::vector<const Partition*> fat;
  for (const Partition& partition : table.partitions) {
    if (partition.extended) continue;
    // 07h is NTFS's type and exFAT's: a drive only when it holds exFAT.
    const VolumeExtent extent{partition.offset, partition.length};
    if (!partition.fat && !(partition.mbrType == 0x07 && HoldsExfat(file, extent))) continue;
    if (!ForeignVolume(file, extent).empty()) continue;
    fat.push_back(&partition);
  }
  return fat;
}

bool ImageVolume::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  if (offset > extent_.length || buffer.size() > extent_.length - offset) return false;
  return file_->ReadAt(extent_.offset + offset, buffer);
}

bool ImageVolume::NextData(uint64_t* offset) const {
  if (*offset >= extent_.length) return true;
  uint64_t at = extent_.offset + *offset;
  if (!file_->NextData(&at)) return false;
  if (at - extent_.offset >= extent_.length) return false;  // data again only past the volume
  *offset = at - extent_.offset;
  return true;
}

bool ImageVolume::FileRunAt(uint64_t offset, uint64_t length, FileRun* run) const {
  if (offset > extent_.length || length > extent_.length - offset) return false;
  return file_->FileRunAt(extent_.offset + offset, length, run);
}

void ImageVolume::Refresh() {
  file_->Refresh();
  VolumeExtent extent;
  // A path that now holds no such volume reads as an empty one: the re-read then fails as for
  // a disk taken out of its drive.
  extent_ = FindVolume(*file_, choice_, &extent, nullptr) ? extent : VolumeExtent{};
}

bool FindVolume(SectorSource& image, const DriveOption& choice, VolumeExtent* extent,
                std::string* error) {
  if (image.Size() == 0) return Fail(error, "an empty file, not a disk image");
  FirstSectorHeld file(image);
  std::string reason;
  if (choice.offsetGiven) {
    if (!LocateVolumeAt(file, choice.offset, extent, &reason)) return Fail(error, reason);
  } else {
    PartitionTable table;
    if (!ReadPartitions(file, &table, &reason))
      return Fail(error, std::string(TableName(table.kind)) + " that cannot be used: " + reason);
    int partition = choice.partition;
    if (table.kind != TableKind::None && partition == 0) {
      const std::vector<const Partition*> fat = FatPartitions(file, table);
      const Partition* typed = FirstFatTyped(table);
      if (!fat.empty()) {
        partition = fat.front()->number;
      } else if (typed != nullptr) {
        partition = typed->number;  // its refusal says what it holds
      } else {
        return Fail(error, std::string(TableName(table.kind)) + " with no FAT partition (" +
                               ListPartitions(table) + ")");
      }
    }
    if (!LocateVolume(file, partition, extent, &reason)) return Fail(error, reason);
    const std::string foreign = ForeignVolume(file, *extent);
    if (!foreign.empty()) {
      if (partition != 0)
        return Fail(error, "partition @" + std::to_string(partition) + " is " + foreign);
      return Fail(error, foreign);
    }
  }
  if (choice.offsetGiven) {
    const std::string foreign = ForeignVolume(file, *extent);
    if (!foreign.empty()) return Fail(error, foreign);
  }
  const bool wholeFile = extent->offset == 0 && extent->length == file.Size();
  if (wholeFile && AllZeros(file, kZeroScanBytes))
    return Fail(error, "all zeros: no volume and no partition table");
  // Only where no table chose the volume: a FAT partition's damage is the program's to find.
  if (choice.offsetGiven && ShowsNoFatVolume(file, *extent))
    return Fail(error,
                "no FAT12, FAT16, FAT32 or exFAT volume at byte " + std::to_string(choice.offset));
  if (!choice.offsetGiven && wholeFile && ShowsNoFatVolume(file, *extent))
    return Fail(error, "no FAT12, FAT16, FAT32 or exFAT volume and no partition table");
  return true;
}

int PrintPartitions(const std::string& path, std::ostream& out, std::string* error) {
  std::string reason;
  std::unique_ptr<ContainerSource> file = ContainerSource::Open(path, &reason);
  if (!file) {
    *error = "zirore: " + reason;
    return 2;
  }
  PartitionTable table;
  if (!ReadPartitions(*file, &table, &reason)) {
    *error = "zirore: " + path + ": " + TableName(table.kind) + " that cannot be used: " + reason;
    return 2;
  }
  if (table.kind == TableKind::None) {
    // What is no volume of its own is refused as mounting it would refuse it.
    DriveOption whole;
    whole.path = path;
    VolumeExtent extent;
    if (!FindVolume(*file, whole, &extent, &reason)) {
      *error = "zirore: " + path + ": " + reason;
      return 2;
    }
    // The path as the error lines show it: no control byte reaches the terminal.
    std::string shown = path;
    for (char& c : shown) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    out << shown << ": no partition table (a volume of its own, drive A:)\n";
    return 0;
  }
  const std::vector<const Partition*> fat = FatPartitions(*file, table);
  for (const Partition& partition : table.partitions) {
    std::string letter = "-";
    for (size_t i = 0; i < fat.size() && i < 24; ++i)
      if (fat[i] == &partition) letter = std::string(1, static_cast<char>('C' + i)) + ":";
    char line[160];
    std::snprintf(line, sizeof line, "@%-3d %-24s %14llu %14llu  %s\n", partition.number,
                  partition.typeName.c_str(), static_cast<unsigned long long>(partition.offset),
                  static_cast<unsigned long long>(partition.length), letter.c_str());
    out << line;
  }
  return 0;
}
