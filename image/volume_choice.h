#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/container_source.h"
#include "image/mbr.h"

// Which volume of an image file or block device a drive is: the whole file, a partition, or
// the volume at an offset; and that volume, found and read.

// One --drive option: the volume in `path` mounted as drive `letter`.
struct DriveOption {
  char letter = 'A';  // 'A'..'Z'
  std::string path;
  int partition = 0;         // 0: the first FAT partition (or the whole PATH); N: @N
  bool offsetGiven = false;  // @@OFFSET: the volume starts `offset` bytes into PATH
  uint64_t offset = 0;
};

// Splits a volume's name "PATH", "PATH@N" or "PATH@@OFFSET" (OFFSET in bytes, or followed by
// "s" in 512-byte sectors) into the drive's path and selection; the letter is left as it is.
// Only a trailing "@" with 1 to 3 digits, or "@@" with a number, is a selection: any other "@"
// belongs to the path. False with a reason (without "zirore: ") for "@0" or an offset too large.
bool ParseVolumeName(std::string_view text, DriveOption* drive, std::string* error);

// One mounted volume of an image file or block device: the bytes of its partition (or from its
// offset, or the whole file), with the volume's start at offset 0. Before the disk is read
// again it opens its path afresh and finds its volume again by the same choice, so that a
// re-read reads what the path names now.
class ImageVolume : public SectorSource {
 public:
  ImageVolume(std::unique_ptr<ContainerSource> file, DriveOption choice, VolumeExtent extent)
      : file_(std::move(file)), choice_(std::move(choice)), extent_(extent) {}
  uint64_t Size() const override { return extent_.length; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  bool ConcurrentReads() const override { return file_->ConcurrentReads(); }
  bool NextData(uint64_t* offset) const override;
  void Refresh() override;
  void AddFilesRead(std::vector<FileIdentity>* files) const override { file_->AddFilesRead(files); }
  bool FileRunAt(uint64_t offset, uint64_t length, FileRun* run) const override;
  const VolumeExtent& Extent() const { return extent_; }
  // How the volume was chosen: its path, partition or offset.
  const DriveOption& Choice() const { return choice_; }
  // What the image comes in (the kind it had when last opened).
  ContainerKind Container() const { return file_->Kind(); }
  // The image file's disk, container and all.
  const ContainerSource& File() const { return *file_; }

 private:
  std::unique_ptr<ContainerSource> file_;
  DriveOption choice_;
  VolumeExtent extent_;
};

// Finds the volume `choice` names in an open image's disk: the whole file, partition @N, the first
// FAT partition, or the volume at @@OFFSET, reading the disk's first sector once. False with one
// line (without the path) saying what the file holds instead when it holds nothing the program
// can read: an empty or all-zero file, another file system, a partition table without the
// partition or without any FAT partition.
bool FindVolume(SectorSource& file, const DriveOption& choice, VolumeExtent* extent,
                std::string* error);

// --partitions: one line per partition of PATH on `out` ("@N", type, offset and length in
// bytes, the drive letter it gets as IMAGE or "-"), or one line saying it has no table. Exit
// code 0; 2 with one line in `error` when PATH cannot be opened, its table is damaged, or it
// has no table and holds no volume (the line that mounting it would give).
int PrintPartitions(const std::string& path, std::ostream& out, std::string* error);

// The FAT partitions of a table, in the order DOS letters them. A partition of a FAT type
// whose start shows another file system (a GPT data partition, a card reformatted as exFAT)
// is no FAT drive.
std::vector<const Partition*> FatPartitions(SectorSource& file, const PartitionTable& table);
