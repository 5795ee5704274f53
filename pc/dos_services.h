#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fs/boot_sector.h"
#include "host/sector_source.h"
#include "pc/clock.h"

struct DosVersion {
  uint8_t major = 6;
  uint8_t minor = 22;
};

// Whether the program reads with the large form of the absolute read (32-bit sector numbers)
// under this DOS: from 3.31 on, as designed.
constexpr bool UsesLargeForm(DosVersion version) {
  return version.major >= 4 || (version.major == 3 && version.minor == 31);
}

// The sectors-per-cluster figure DOS reports for a drive it cannot use.
inline constexpr uint8_t kInvalidDrive = 0xFF;

// What the drive allocation service reports (AL, CX, DX), the cluster count widened to 32 bits
// so that larger volumes can pass through it.
struct DosAllocation {
  uint8_t sectorsPerCluster = 0xFF;  // FFh: invalid drive
  uint16_t bytesPerSector = 0;
  uint32_t clusters = 0;  // data clusters: 1 to 65,524 for the FAT12/FAT16 volumes DOS takes
};

// What the extended free-space service (AX = 7303h) of a FAT32-aware DOS reports: 32-bit
// figures, for FAT32 volumes as for the others.
struct DosExtendedAllocation {
  bool valid = false;  // false: invalid drive or unusable geometry
  uint32_t sectorsPerCluster = 0;
  uint32_t bytesPerSector = 0;
  uint32_t clusters = 0;
};

// The request block of the large-volume absolute read. The buffer stands where the real-mode
// offset and segment words stood.
struct SectorRequest {
  uint32_t startSector = 0;
  uint16_t count = 0;
  std::span<uint8_t> buffer;
};

// Error codes of the absolute read: high byte BIOS, low byte DOS; never 0, low byte never E9h/EBh.
inline constexpr uint16_t kReadErrorNoDrive = 0x8002;     // timeout / drive not ready
inline constexpr uint16_t kReadErrorPastEnd = 0x0408;     // sector not found
inline constexpr uint16_t kReadErrorDevice = 0x100B;      // CRC / read fault
inline constexpr uint16_t kReadErrorBadRequest = 0x010C;  // general failure (buffer too small)

// The allocation figures DOS derives from a boot sector: its sector and cluster sizes and the
// data clusters ClusterCountOf counts (fs/geometry.h), as DOS counts them. Anything else is
// the invalid-drive value, sectorsPerCluster FFh.
DosAllocation AllocationFromBootSector(const BootSector& boot);

// The extended figures of a boot sector: those of a FAT32 layout with Fat32ClusterCountOf's
// clusters (fs/geometry.h); anything else gives AllocationFromBootSector's figures, widened.
DosExtendedAllocation ExtendedAllocationFromBootSector(const BootSector& boot);
// The extended call's figures of a drive the old call answers for: the same figures, widened;
// none for an invalid drive.
DosExtendedAllocation WidenedAllocation(const DosAllocation& small);

// The DOS services over mounted volumes: version, allocation figures, absolute reads, current
// drive and directory, path expansion, time of day and the command line. Drives are mounted
// before the program starts; every read is bounded by the volume and by the caller's buffer.
// The disk services are virtual so that a test can stand another DOS behind the disk reader.
class DosServices {
 public:
  DosServices();
  virtual ~DosServices();
  DosServices(const DosServices&) = delete;
  DosServices& operator=(const DosServices&) = delete;

  void SetVersion(DosVersion version) { version_ = version; }
  virtual DosVersion Version() const { return version_; }  // AH = 30h

  // Mounts a volume as drive number `drive` (0 = A:, up to 25 = Z:): the bytes from `offset`
  // for `length` bytes of `source` (length 0: to its end). The first drive mounted becomes
  // current. The boot sector is read once here: it fixes the allocation figures and the sector
  // size of every later read.
  void Mount(uint8_t drive, std::shared_ptr<SectorSource> source, uint64_t offset, uint64_t length);
  bool IsMounted(uint8_t drive) const;
  // The source of the volume mounted as `drive` and where the volume lies in it (length 0: to
  // the source's end), for readers that do not go through DOS; false when nothing is mounted.
  bool MountedVolume(uint8_t drive, std::shared_ptr<SectorSource>* source, uint64_t* offset,
                     uint64_t* length) const;
  // Before the disk of `drive` is read: its source reads what its path names now (see
  // SectorSource::Refresh), and the boot sector is read again for the figures. A drive mounted
  // to the end of its source keeps reaching to the end. The first refresh after drives are
  // mounted reads nothing, the mounts having just found their volumes; every later one does.
  void RefreshDrive(uint8_t drive);
  // The files of every mounted drive's source, now and before a re-read: what nothing the
  // program writes may replace.
  std::vector<FileIdentity> FilesRead() const;

  // AH = 1Ch: `dosDrive` counts from 1 (1 = A:). Figures computed from the volume's boot sector
  // as DOS computes them; sectorsPerCluster FFh for an invalid drive or unusable geometry.
  // 0 asks for the current drive.
  virtual DosAllocation GetAllocation(uint8_t dosDrive);
  // AX = 7303h, the extended free-space figures: `dosDrive` as for GetAllocation. The only
  // figures of a FAT32 volume (GetAllocation reports it as an invalid drive, as a DOS without
  // FAT32 would), and of an exFAT one, from its boot region (the backup when the main one
  // fails), which also fixes the drive's sector size. Invalid under a DOS whose reads take the
  // small form: it cannot reach past sector 65,535, so it cannot hold a FAT32 drive.
  virtual DosExtendedAllocation GetExtendedAllocation(uint8_t dosDrive);
  // AX = 71A0h, the file system's name that the long-name volume information gives: "FAT" for
  // FAT12 and FAT16, "FAT32", "exFAT"; "" for a drive with none of them (nothing mounted, no
  // usable geometry) and under a DOS whose reads take the small form. Nothing is read: the
  // name is the one the figures were taken with.
  virtual std::string FileSystemName(uint8_t dosDrive);

  // INT 25h, old form: `count` sectors from the 16-bit `startSector`. 0 on success, else an
  // error code (see above). Sectors are of the volume's own size; nothing outside `buffer` is
  // written, and a buffer too small for the request fails without writing. A drive with nothing
  // mounted or without a usable geometry fails with kReadErrorNoDrive, a read that reaches past
  // the end of the volume or of its source with kReadErrorPastEnd, a refusing device with
  // kReadErrorDevice. Reading 0 sectors succeeds.
  virtual uint16_t AbsoluteRead(uint8_t drive, uint16_t count, uint16_t startSector,
                                std::span<uint8_t> buffer);
  // INT 25h, large-volume form (CX = FFFFh).
  virtual uint16_t AbsoluteReadLarge(uint8_t drive, const SectorRequest& request);
  // True when the two reads above may be called for `drive` from several threads at once: its
  // source allows it. A DOS that reads in another way must say false unless its reads are as
  // safe.
  virtual bool ReadsConcurrently(uint8_t drive) const;
  // Moves `sector` of `drive` forward past the sectors that lie in holes of its source (see
  // SectorSource::NextData); false when only holes follow. Not a DOS service: a reader that
  // would read free space may pass over what reads as zeros.
  virtual bool NextData(uint8_t drive, uint32_t* sector) const;

  // AH = 19h: the current drive, 0 = A:. Letters past Z are ignored.
  uint8_t CurrentDrive() const { return currentDrive_; }
  void SetCurrentDrive(uint8_t drive) {
    if (drive < volumes_.size()) currentDrive_ = drive;
  }
  // AH = 47h: the current directory of `dosDrive` (1 = A:, 0 = current) without drive and
  // leading "\"; false for a drive with nothing mounted.
  bool CurrentDirectory(uint8_t dosDrive, std::string* directory) const;
  // Sets the current directory of drive (0 = A:), given without drive and leading "\"; it is
  // stored upper-cased with "." and ".." resolved and empty components dropped.
  void SetCurrentDirectory(uint8_t drive, const std::string& directory);

  // Full-path expansion: a missing drive is the current drive; a relative path is taken from
  // that drive's current directory (its root when that cannot be had); "." is dropped, ".."
  // removes the component before it but never the root; a-z become upper case. The result
  // begins with the drive letter, ":" and "\". Only "\" separates components; a trailing "\"
  // is kept (a directory whose files are meant).
  std::string ExpandPath(const std::string& name) const;

  // The command line: the arguments left after the launcher options, and the program's path.
  void SetCommandLine(std::vector<std::string> arguments, std::string programPath);
  const std::vector<std::string>& Arguments() const { return arguments_; }
  const std::string& ProgramPath() const { return programPath_; }

  // AH = 2Ch, from the run's clock (set by the platform); midnight when no clock is set.
  void SetClock(Clock* clock) { clock_ = clock; }
  DosTime GetTime() const;

 private:
  struct Volume;
  Volume* Find(uint8_t drive) const;
  uint16_t ReadVolume(uint8_t drive, uint32_t startSector, uint16_t count,
                      std::span<uint8_t> buffer);

  DosVersion version_;
  std::array<std::unique_ptr<Volume>, 26> volumes_;
  std::array<std::string, 26> currentDirectories_;
  uint8_t currentDrive_ = 0;
  bool anyMounted_ = false;
  std::vector<std::string> arguments_;
  std::string programPath_;
  Clock* clock_ = nullptr;
};
