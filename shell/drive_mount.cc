#include "shell/drive_mount.h"

#include <vector>

#include "fs/cp437.h"

namespace {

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

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {

// Opens `choice.path`, finds its volume and mounts it as drive `letter`.
bool MountOne(const DriveOption& choice, char letter, DosServices& dos, std::string* error) {
  std::string reason;
  std::unique_ptr<ContainerSource> file = ContainerSource::Open(choice.path, &reason);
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
  std::unique_ptr<ContainerSource> file = ContainerSource::Open(image.path, &reason);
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
  // What is left is the program's own command line, which the PC reads in its code page.
  for (std::string& argument : options.programArguments) argument = CommandLineToCp437(argument);
  return true;
}
