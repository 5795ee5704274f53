#include "platform/drive_mount.h"

#include <memory>

#include "platform/mbr.h"
#include "platform/sector_source.h"

bool MountDrives(const LaunchOptions& options, DosServices& dos, std::string* error) {
  bool first = true;
  for (const DriveOption& option : options.drives) {
    std::string reason;
    std::shared_ptr<SectorSource> source = FileSource::Open(option.path, &reason);
    if (!source) {
      *error = "zirore: cannot open " + reason;
      return false;
    }
    VolumeExtent location;
    if (!LocateVolume(*source, option.partition, &location, &reason)) {
      *error = "zirore: " + option.path + ": " + reason;
      return false;
    }
    const auto drive = static_cast<uint8_t>(option.letter - 'A');
    dos.Mount(drive, source, location.offset, location.length);
    if (first) dos.SetCurrentDrive(drive);
    first = false;
  }
  if (options.cdGiven) {
    const auto drive = static_cast<uint8_t>(options.cdDrive - 'A');
    dos.SetCurrentDirectory(drive, options.cdDirectory);
    dos.SetCurrentDrive(drive);
  }
  return true;
}
