/*
 * Keeps up to 26 mounted volumes and answers allocation, sector read and path requests from them.
 * Mounting reads a volume's boot sector once and stores the figures; the allocation calls return
 * those stored figures, and reads use the stored sector size to turn sector numbers into byte
 * positions in the source. Refreshing a drive makes its source look again and then takes the
 * figures anew. Paths are split into components, resolved against the drive's current directory
 * and joined again, without touching the disk. Callers count drives either from 0 or from 1 with 0
 * for the current drive, depending on the service.
 */
#include "pc/dos_services.h"

#include <algorithm>

#include "fs/exfat_boot.h"
#include "fs/geometry.h"
#include "pc/clock.h"

namespace {

char Upper(char c) {
  // Only a to z change; bytes above 7Fh, such as accented code page letters, stay as they are.
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Splits at "\" and applies the components to `parts`: empty ones and "." are dropped, ".."
// removes the last part but never goes above the root.
void ApplyComponents(const std::string& path, std::vector<std::string>& parts) {
  size_t begin = 0;
  // The last component has no backslash after it, so end becomes the path's size and begin then
  // moves one past it, which ends the loop. An empty path makes one pass and adds nothing.
  while (begin <= path.size()) {
    size_t end = path.find('\\', begin);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      std::transform(part.begin(), part.end(), part.begin(), Upper);
      parts.push_back(std::move(part));
    }
    begin = end + 1;
  }
}

std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    // Testing the joined text rather than an index works because ApplyComponents never stores an
    // empty part. No parts give "", which stands for the root.
    if (!joined.empty()) joined += '\\';
    joined += part;
  }
  return joined;
}

}  // namespace

DosAllocation AllocationFromBootSector(const BootSector& boot) {
  DosAllocation allocation;
  const std::optional<uint32_t> clusters = ClusterCountOf(boot);
  // The default value already carries FFh in sectorsPerCluster, so returning it untouched reports
  // an invalid drive.
  if (!clusters) return allocation;
  allocation.sectorsPerCluster = boot.sectorsPerCluster;
  allocation.bytesPerSector = boot.bytesPerSector;
  allocation.clusters = *clusters;
  return allocation;
}

DosExtendedAllocation ExtendedAllocationFromBootSector(const BootSector& boot) {
  if (!boot.IsFat32Layout()) return WidenedAllocation(AllocationFromBootSector(boot));
  DosExtendedAllocation figures;
  const std::optional<uint32_t> clusters = Fat32ClusterCountOf(boot);
  if (!clusters) return figures;
  figures.valid = true;
  figures.sectorsPerCluster = boot.sectorsPerCluster;
  figures.bytesPerSector = boot.bytesPerSector;
  figures.clusters = *clusters;
  return figures;
}

DosExtendedAllocation WidenedAllocation(const DosAllocation& small) {
  DosExtendedAllocation figures;
  // FFh marks the old form's invalid drive and must not be widened into a real cluster size of
  // 255.
  if (small.sectorsPerCluster == kInvalidDrive) return figures;
  figures.valid = true;
  figures.sectorsPerCluster = small.sectorsPerCluster;
  figures.bytesPerSector = small.bytesPerSector;
  figures.clusters = small.clusters;
  return figures;
}

// A mounted volume with the figures its boot sector gave at mount time. sectorSize is 0 when
// the geometry is unusable: then the drive is invalid and every read fails.
struct DosServices::Volume {
  std::shared_ptr<SectorSource> source;
  uint64_t offset = 0;
  uint64_t length = 0;
  DosAllocation allocation;
  DosExtendedAllocation extended;
  std::string fileSystem;
  uint16_t sectorSize = 0;
  bool toEnd = false;     // mounted with length 0: to the end of the source, however long
  bool asMounted = true;  // mounted, and no drive refreshed since

  void ReadFigures() {
    // Everything is cleared first, so whichever check fails below leaves an invalid drive instead
    // of figures from an earlier read.
    allocation = DosAllocation{};
    extended = DosExtendedAllocation{};
    fileSystem.clear();
    sectorSize = 0;
    const uint64_t size = source->Size();
    std::array<uint8_t, kFat32ParameterBytes> bpb{};
    // offset <= size has to be tested before size - offset, which would otherwise wrap round in
    // unsigned arithmetic and let a volume beyond the source through.
    if (length >= kBootParameterBytes && offset <= size && kBootParameterBytes <= size - offset) {
      // A volume shorter than the FAT32 fields reads as zeros there: no FAT32 layout.
      const size_t have =
          static_cast<size_t>(std::min<uint64_t>({bpb.size(), length, size - offset}));
      if (source->ReadAt(offset, std::span(bpb).first(have))) {
        if (HasExfatName(bpb)) {
          ReadExfatFigures();
          return;
        }
        const BootSector boot = ReadBootSector(bpb);
        allocation = AllocationFromBootSector(boot);
        extended = ExtendedAllocationFromBootSector(boot);
        if (extended.valid) {
          // The sector size comes from the extended figures because a FAT32 volume has no valid
          // old-form ones, yet its sectors must still be readable.
          sectorSize = static_cast<uint16_t>(extended.bytesPerSector);
          fileSystem = boot.IsFat32Layout() ? "FAT32" : "FAT";
        }
      }
    }
  }

  // An exFAT volume has no BIOS parameter block; its boot region, checksum and backup
  // included, gives the extended figures, as a DOS with an exFAT driver would report them. The
  // old call has no figures for it.
  void ReadExfatFigures() {
    ExfatBoot boot;
    // Leaving here keeps the cleared state ReadFigures set up: no figures, no name and a sector
    // size of 0, so reads fail.
    if (ReadExfatBoot(*source, offset, length, &boot) != ExfatBootStatus::Sound) return;
    extended.valid = true;
    extended.sectorsPerCluster = boot.SectorsPerCluster();
    extended.bytesPerSector = boot.BytesPerSector();
    extended.clusters = boot.clusterCount;
    sectorSize = static_cast<uint16_t>(boot.BytesPerSector());
    fileSystem = "exFAT";
  }
};

DosServices::DosServices() = default;
// Defined here, where Volume is a complete type; the unique_ptr members could not destroy it from
// the header.
DosServices::~DosServices() = default;

void DosServices::Mount(uint8_t drive, std::shared_ptr<SectorSource> source, uint64_t offset,
                        uint64_t length) {
  if (drive >= volumes_.size() || !source) return;
  auto volume = std::make_unique<Volume>();
  const uint64_t size = source->Size();
  volume->offset = offset;
  volume->toEnd = length == 0;
  // An offset at or past the end gives length 0. The drive still counts as mounted, but has no
  // usable figures.
  if (length == 0) length = offset < size ? size - offset : 0;
  volume->length = length;
  volume->source = std::move(source);
  // Needs source, offset and length in place, so it comes after they are set.
  volume->ReadFigures();

  volumes_[drive] = std::move(volume);
  // The first mount sets the current drive even when its geometry proves unusable; later mounts
  // leave it alone.
  if (!anyMounted_) {
    currentDrive_ = drive;
    anyMounted_ = true;
  }
}

bool DosServices::IsMounted(uint8_t drive) const {
  return Find(drive) != nullptr;
}

bool DosServices::MountedVolume(uint8_t drive, std::shared_ptr<SectorSource>* source,
                                uint64_t* offset, uint64_t* length) const {
  const Volume* volume = Find(drive);
  // The output arguments are left untouched when nothing is mounted.
  if (volume == nullptr) return false;
  *source = volume->source;
  *offset = volume->offset;
  *length = volume->length;
  return true;
}

std::vector<FileIdentity> DosServices::FilesRead() const {
  std::vector<FileIdentity> files;
  for (const std::unique_ptr<Volume>& volume : volumes_) {
    if (volume) volume->source->AddFilesRead(&files);
  }
  return files;
}

void DosServices::RefreshDrive(uint8_t drive) {
  Volume* volume = Find(drive);
  if (volume == nullptr) return;
  // Mounting has just found the volumes and read their figures: the program's first read of a
  // disk reads what it found. Any later read, of whichever drive, finds its volume afresh.
  if (volume->asMounted) {
    for (const std::unique_ptr<Volume>& mounted : volumes_)
      if (mounted) mounted->asMounted = false;
    return;
  }
  // The order matters: the source is refreshed first, its new size then sets the length, and the
  // figures are read within that length. A volume mounted with a fixed length keeps it.
  volume->source->Refresh();
  if (volume->toEnd) {
    const uint64_t size = volume->source->Size();
    volume->length = volume->offset < size ? size - volume->offset : 0;
  }
  volume->ReadFigures();
}

DosServices::Volume* DosServices::Find(uint8_t drive) const {
  return drive < volumes_.size() ? volumes_[drive].get() : nullptr;
}

DosAllocation DosServices::GetAllocation(uint8_t dosDrive) {
  // For example, 3 becomes index 2 (C:), while 28 becomes 27, for which Find gives null and the
  // caller gets the invalid-drive value.
  const uint8_t drive = dosDrive == 0 ? currentDrive_ : static_cast<uint8_t>(dosDrive - 1);
  if (const Volume* volume = Find(drive)) return volume->allocation;
  return DosAllocation{};
}

DosExtendedAllocation DosServices::GetExtendedAllocation(uint8_t dosDrive) {
  // Asks the virtual Version() rather than version_, so a derived DOS that reports another version
  // is followed.
  if (!UsesLargeForm(Version())) return {};
  const uint8_t drive = dosDrive == 0 ? currentDrive_ : static_cast<uint8_t>(dosDrive - 1);
  if (const Volume* volume = Find(drive)) return volume->extended;
  return DosExtendedAllocation{};
}

std::string DosServices::FileSystemName(uint8_t dosDrive) {
  if (!UsesLargeForm(Version())) return {};
  const uint8_t drive = dosDrive == 0 ? currentDrive_ : static_cast<uint8_t>(dosDrive - 1);
  if (const Volume* volume = Find(drive)) return volume->fileSystem;
  return {};
}

// Both forms of the absolute read end here, so they share the same bounds and error codes.
uint16_t DosServices::ReadVolume(uint8_t drive, uint32_t startSector, uint16_t count,
                                 std::span<uint8_t> buffer) {
  Volume* volume = Find(drive);
  if (volume == nullptr || volume->sectorSize == 0) return kReadErrorNoDrive;
  const uint64_t bytes = static_cast<uint64_t>(count) * volume->sectorSize;
  if (buffer.size() < bytes) return kReadErrorBadRequest;
  // Comes before the range checks, so reading 0 sectors succeeds even with a start sector past the
  // end.
  if (count == 0) return 0;

  const uint64_t begin = static_cast<uint64_t>(startSector) * volume->sectorSize;
  // Subtracting avoids an overflowing sum. With 512-byte sectors and a length of 1,474,560, sector
  // 2,879 begins at 1,474,048 and leaves 512 bytes: one sector passes, two fail.
  if (begin > volume->length || bytes > volume->length - begin) return kReadErrorPastEnd;
  const uint64_t at = volume->offset + begin;
  const uint64_t sourceSize = volume->source->Size();
  // The source is checked apart from the volume, since a mounted length may exceed what the source
  // holds. at < volume->offset catches a sum that wrapped.
  if (at < volume->offset || at > sourceSize || bytes > sourceSize - at) return kReadErrorPastEnd;
  if (!volume->source->ReadAt(at, buffer.first(static_cast<size_t>(bytes))))
    return kReadErrorDevice;
  return 0;
}

uint16_t DosServices::AbsoluteRead(uint8_t drive, uint16_t count, uint16_t startSector,
                                   std::span<uint8_t> buffer) {
  // The old form takes count before startSector, the shared routine the other way round.
  return ReadVolume(drive, startSector, count, buffer);
}

uint16_t DosServices::AbsoluteReadLarge(uint8_t drive, const SectorRequest& request) {
  return ReadVolume(drive, request.startSector, request.count, request.buffer);
}

bool DosServices::ReadsConcurrently(uint8_t drive) const {
  const Volume* volume = Find(drive);
  return volume != nullptr && volume->source != nullptr && volume->source->ConcurrentReads();
}

bool DosServices::NextData(uint8_t drive, uint32_t* sector) const {
  const Volume* volume = Find(drive);
  // With nothing known about holes the sector stays put and the answer is true, so that the caller
  // goes on to read and gets the error there.
  if (volume == nullptr || volume->source == nullptr || volume->sectorSize == 0) return true;
  uint64_t at = volume->offset + uint64_t{*sector} * volume->sectorSize;
  if (!volume->source->NextData(&at)) return false;
  // Rounds down to keep the sector in which data begins: offset 32,256, 512-byte sectors and data
  // at 40,000 give 7,744 / 512 = 15. The maximum below keeps that rounding from moving the sector
  // backwards.
  const uint64_t next = (at - volume->offset) / volume->sectorSize;
  *sector =
      static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(*sector, next), UINT32_MAX));
  return true;
}

bool DosServices::CurrentDirectory(uint8_t dosDrive, std::string* directory) const {
  const uint8_t drive = dosDrive == 0 ? currentDrive_ : static_cast<uint8_t>(dosDrive - 1);
  if (Find(drive) == nullptr) return false;
  // A null directory only asks whether the drive is mounted. Find has already bounded the index,
  // as both arrays hold 26 entries.
  if (directory) *directory = currentDirectories_[drive];
  return true;
}

void DosServices::SetCurrentDirectory(uint8_t drive, const std::string& directory) {
  // The drive need not be mounted, and whether the directory exists is not checked.
  if (drive >= currentDirectories_.size()) return;
  std::vector<std::string> parts;
  ApplyComponents(directory, parts);
  currentDirectories_[drive] = Join(parts);
}

std::string DosServices::ExpandPath(const std::string& name) const {
  uint8_t drive = currentDrive_;
  std::string rest = name;
  // A prefix that is not a letter, as in "1:X", is not taken as a drive and stays part of the
  // first component.
  if (name.size() >= 2 && name[1] == ':') {
    const char letter = Upper(name[0]);
    if (letter >= 'A' && letter <= 'Z') {
      drive = static_cast<uint8_t>(letter - 'A');
      rest = name.substr(2);
    }
  }

  std::vector<std::string> parts;
  if (rest.empty() || rest[0] != '\\') {
    std::string current;
    // CurrentDirectory counts from 1, and without the + 1 drive A: would be passed as 0 and mean
    // the current drive.
    if (CurrentDirectory(static_cast<uint8_t>(drive + 1), &current))
      ApplyComponents(current, parts);
  }
  ApplyComponents(rest, parts);

  // With DOS\BIN current on C:, "..\a.txt" becomes C:\DOS\A.TXT. The root already ends in a
  // backslash, so a trailing one is added only when there are parts.
  std::string expanded;
  expanded += static_cast<char>('A' + drive);
  expanded += ":\\";
  expanded += Join(parts);
  // "D:\DOS\" names the files of a directory, so its backslash survives.
  if (!parts.empty() && !rest.empty() && rest.back() == '\\') expanded += '\\';
  return expanded;
}

void DosServices::SetCommandLine(std::vector<std::string> arguments, std::string programPath) {
  arguments_ = std::move(arguments);
  programPath_ = std::move(programPath);
}

DosTime DosServices::GetTime() const {
  if (clock_ == nullptr) return DosTime{};
  return clock_->Now();
}
