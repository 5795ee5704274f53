#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/launcher.h"
#include "platform/mbr.h"
#include "platform/sector_source.h"

// One mounted volume of an image file or block device: the bytes of its partition (or from its
// offset, or the whole file), with the volume's start at offset 0. Before the disk is read
// again it opens its path afresh and finds its volume again by the same choice, so that a
// re-read reads what the path names now.
class ImageVolume : public SectorSource {
 public:
  ImageVolume(std::unique_ptr<FileSource> file, DriveOption choice, VolumeExtent extent)
      : file_(std::move(file)), choice_(std::move(choice)), extent_(extent) {}
  uint64_t Size() const override { return extent_.length; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  bool ConcurrentReads() const override { return file_->ConcurrentReads(); }
  void Refresh() override;
  void AddFilesRead(std::vector<FileIdentity>* files) const override { file_->AddFilesRead(files); }
  const VolumeExtent& Extent() const { return extent_; }
  // How the volume was chosen: its path, partition or offset.
  const DriveOption& Choice() const { return choice_; }

 private:
  std::unique_ptr<FileSource> file_;
  DriveOption choice_;
  VolumeExtent extent_;
};

// Finds the volume `choice` names in an open file: the whole file, partition @N, the first FAT
// partition, or the volume at @@OFFSET. False with one line (without the path) saying what the
// file holds instead when it holds nothing the program can read: an empty or all-zero file,
// another file system, a partition table without the partition or without any FAT partition.
bool FindVolume(FileSource& file, const DriveOption& choice, VolumeExtent* extent,
                std::string* error);

// --partitions: one line per partition of PATH on `out` ("@N", type, offset and length in
// bytes, the drive letter it gets as IMAGE or "-"), or one line saying it has no table. Exit
// code 0; 2 with one line in `error` when PATH cannot be opened, its table is damaged, or it
// has no table and holds no volume (the line that mounting it would give).
int PrintPartitions(const std::string& path, std::ostream& out, std::string* error);

// Mounts the volumes of a run: when no --drive is given, the first program argument that names
// an existing image file or block device (not a drive letter such as A:) is taken out of the
// arguments and mounted, a volume without partition table as A:, the FAT partitions of a
// partitioned disk as C:, D:, ... in DOS's order; then every --drive PATH. Applies --cd. False
// with one line for standard error (exit code 2) when a PATH cannot be opened or holds no
// volume the program can read, or when nothing is mounted and the command line names no drive.
bool MountDrives(LaunchOptions& options, DosServices& dos, std::string* error);
