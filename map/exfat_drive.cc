#include "map/exfat_drive.h"

#include <algorithm>
#include <memory>
#include <span>

#include "fs/cp437.h"
#include "fs/geometry.h"
#include "map/disk_reader.h"
#include "map/drive_tree.h"
#include "pc/dos_services.h"

bool IsExfatDrive(DosServices& dos, uint8_t drive) {
  return drive < 26 && dos.FileSystemName(static_cast<uint8_t>(drive + 1)) == "exFAT";
}

bool LoadExfatDrive(DosServices& dos, uint8_t drive, FatTable& fat, FileTree& tree,
                    ExfatDrive& exfat) {
  fat = FatTable{};
  tree.Clear();
  exfat = ExfatDrive{};
  // DOS has no call for the boot region's own fields: they are read where DOS found them.
  std::shared_ptr<SectorSource> source;
  uint64_t offset = 0;
  uint64_t length = 0;
  if (!dos.MountedVolume(drive, &source, &offset, &length)) return false;
  if (length == 0) length = source->Size() > offset ? source->Size() - offset : 0;
  if (ReadExfatBoot(*source, offset, length, &exfat.boot) != ExfatBootStatus::Sound) return false;
  const Geometry geometry = ExfatGeometry(exfat.boot);

  DosSectorReader reader(dos, drive);
  ExfatVolume volume;
  std::string why;
  if (!volume.Load(reader, geometry, &why)) return false;
  exfat.bitmap = volume.Bitmap();
  exfat.upcase = volume.Upcase();
  exfat.deleted = volume.Deleted();
  exfat.badSets = volume.BadSets();
  tree = volume.TakeTree();

  // The core's table becomes the map's, every cluster shown, its run states with it.
  fat = FatTable(volume.TakeTable());
  fat.exfat = true;
  return true;
}

DeletedClusterMap ExfatDeletedClusters(const FatTable& fat, const FileTree& tree,
                                       const ExfatDrive& exfat) {
  // Names in the screen's code page, as the map's answers show them.
  std::vector<ExfatDeletedSet> sets = exfat.deleted;
  for (ExfatDeletedSet& d : sets) d.set.name = Utf8ToCp437(d.set.name);
  return DeletedClusterMap::OfExfatSets(
      fat.table, sets, exfat.boot.BytesPerSector() * exfat.boot.SectorsPerCluster(),
      [&tree](uint32_t directory) { return ShownPath(tree, directory, true); });
}
