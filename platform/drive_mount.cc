#include "platform/drive_mount.h"

#include <array>
#include <cstdio>
#include <ostream>
#include <vector>

#include "platform/volume_probe.h"

namespace {

// An all-zero image is told apart from a damaged one by this much of its start; the holes of
// a sparse image are skipped without reading.
constexpr uint64_t kZeroScanBytes = 64u << 20;

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "A:" or "A:\DOS\*.COM": an argument that names a drive of the program.
bool NamesDrive(const std::string& argument) {
  return argument.size() >= 2 && IsLetter(argument[0]) && argument[1] == ':';
}

// "/X" or "-X": one of the program's own options, never an image.
bool IsProgramOption(const std::string& argument) {
  return argument.size() == 2 && (argument[0] == '/' || argument[0] == '-');
}

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

const char* TableName(TableKind kind) {
  return kind == TableKind::Gpt ? "a GPT partition table" : "an MBR partition table";
}

// The FAT partitions of a table, in the order DOS letters them. A partition of a FAT type
// whose start shows another file system (a GPT data partition, a card reformatted as exFAT)
// is no FAT drive.
std::vector<const Partition*> FatPartitions(FileSource& file, const PartitionTable& table) {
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

// The first partition of a FAT type, FAT volume or not: the one a refusal speaks of.
const Partition* FirstFatTyped(const PartitionTable& table) {
  for (const Partition& partition : table.partitions)
    if (partition.fat && !partition.extended) return &partition;
  return nullptr;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ImageVolume::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  if (offset > extent_.length || buffer.size() > extent_.length - offset) return false;
  return file_->ReadAt(extent_.offset + offset, buffer);
}

void ImageVolume::Refresh() {
  file_->Refresh();
  VolumeExtent extent;
  // A path that now holds no such volume reads as an empty one: the re-read then fails as for
  // a disk taken out of its drive.
  extent_ = FindVolume(*file_, choice_, &extent, nullptr) ? extent : VolumeExtent{};
}

bool FindVolume(FileSource& file, const DriveOption& choice, VolumeExtent* extent,
                std::string* error) {
  if (file.Size() == 0) return Fail(error, "an empty file, not a disk image");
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
  if (extent->offset == 0 && extent->length == file.Size() && AllZeros(file, kZeroScanBytes))
    return Fail(error, "all zeros: no volume and no partition table");
  return true;
}

namespace {

// Opens `choice.path`, finds its volume and mounts it as drive `letter`.
bool MountOne(const DriveOption& choice, char letter, DosServices& dos, std::string* error) {
  std::string reason;
  std::unique_ptr<FileSource> file = FileSource::Open(choice.path, &reason);
  if (!file) return Fail(error, "zirore: " + reason);
  VolumeExtent extent;
  if (!FindVolume(*file, choice, &extent, &reason))
    return Fail(error, "zirore: " + choice.path + ": " + reason);
  const auto drive = static_cast<uint8_t>(letter - 'A');
  dos.Mount(drive, std::make_shared<ImageVolume>(std::move(file), choice, extent), 0, 0);
  return true;
}

// The image named by the first program argument, mounted: a volume of its own (or the one an
// @N or @@OFFSET names) as A:, every FAT partition of a partitioned disk from C:.
bool MountImage(const DriveOption& image, DosServices& dos, std::string* error) {
  if (image.partition != 0 || image.offsetGiven) return MountOne(image, 'A', dos, error);
  std::string reason;
  std::unique_ptr<FileSource> file = FileSource::Open(image.path, &reason);
  if (!file) return Fail(error, "zirore: " + reason);
  if (file->Size() == 0) return MountOne(image, 'A', dos, error);  // says what it is
  PartitionTable table;
  if (!ReadPartitions(*file, &table, &reason) || table.kind == TableKind::None)
    return MountOne(image, 'A', dos, error);
  const std::vector<const Partition*> fat = FatPartitions(*file, table);
  if (fat.empty()) return MountOne(image, 'A', dos, error);
  char letter = 'C';
  for (const Partition* partition : fat) {
    if (letter > 'Z') break;
    DriveOption choice = image;
    choice.partition = partition->number;
    if (!MountOne(choice, letter, dos, error)) return false;
    ++letter;
  }
  return true;
}

// Takes the image out of the program's arguments: the first one that is not an option of the
// program and names an existing path (itself, or before its @N or @@OFFSET). False with the
// refusal when that path is no file or block device.
bool TakeImageArgument(LaunchOptions& options, DriveOption* image, bool* found,
                       std::string* error) {
  *found = false;
  std::vector<std::string>& arguments = options.programArguments;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (IsProgramOption(argument)) continue;
    if (NamesDrive(argument)) return true;
    DriveOption choice;
    choice.path = argument;
    PathKind kind = KindOfPath(argument);
    if (kind == PathKind::Missing) {
      DriveOption suffixed;
      std::string why;
      if (ParseVolumeName(argument, &suffixed, &why)) {
        if (suffixed.path != argument && KindOfPath(suffixed.path) != PathKind::Missing) {
          choice = suffixed;
          kind = KindOfPath(suffixed.path);
        }
      } else {
        // An image that exists, with a suffix out of range: refused for the suffix.
        const size_t at = argument.find_last_not_of('@', argument.rfind('@'));
        if (at != std::string::npos && KindOfPath(argument.substr(0, at + 1)) != PathKind::Missing)
          return Fail(error, "zirore: " + argument + ": " + why);
      }
    }
    if (kind == PathKind::Missing) return true;
    if (kind != PathKind::RegularFile && kind != PathKind::BlockDevice) {
      // Says what it is, without opening anything that could block.
      std::string reason;
      (void)FileSource::Open(choice.path, &reason);
      return Fail(error, "zirore: " + reason);
    }
    *image = choice;
    *found = true;
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return true;
}

// With nothing mounted, a command line that names no drive was most likely meant to name an
// image: say so, instead of reading a drive that holds nothing.
bool CheckSomethingToRead(const LaunchOptions& options, std::string* error) {
  std::string firstWord;
  for (const std::string& argument : options.programArguments) {
    if (argument == "/?" || argument == "-?") return true;
    if (NamesDrive(argument)) return true;
    if (!IsProgramOption(argument) && firstWord.empty()) firstWord = argument;
  }
  if (options.cdGiven) return true;
  if (firstWord.empty())
    return Fail(error,
                "zirore: no disk image given: zirore IMAGE [file specification] [options] "
                "(see zirore --help)");
  std::string reason;
  (void)KindOfPath(firstWord, &reason);
  return Fail(error, "zirore: " + firstWord + ": " + reason +
                         " (no disk image given: zirore IMAGE [file specification] [options])");
}

}  // namespace

int PrintPartitions(const std::string& path, std::ostream& out, std::string* error) {
  std::string reason;
  std::unique_ptr<FileSource> file = FileSource::Open(path, &reason);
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

bool MountDrives(LaunchOptions& options, DosServices& dos, std::string* error) {
  if (options.drives.empty()) {
    DriveOption image;
    bool found = false;
    if (!TakeImageArgument(options, &image, &found, error)) return false;
    if (found) {
      if (!MountImage(image, dos, error)) return false;
      options.imageName = FileName(image.path);
    } else if (!CheckSomethingToRead(options, error)) {
      return false;
    }
  }
  bool first = true;
  for (const DriveOption& option : options.drives) {
    if (!MountOne(option, option.letter, dos, error)) return false;
    if (first) {
      dos.SetCurrentDrive(static_cast<uint8_t>(option.letter - 'A'));
      options.imageName = FileName(option.path);
    }
    first = false;
  }
  if (options.cdGiven) {
    const auto drive = static_cast<uint8_t>(Upper(options.cdDrive) - 'A');
    dos.SetCurrentDirectory(drive, options.cdDirectory);
    dos.SetCurrentDrive(drive);
  }
  return true;
}
