/*
 * Exercises mounting disk images as DOS drives: tests build FAT volumes and partitioned disks in
 * memory, write them to a scratch directory, and pass the path to MountDrives as a program
 * argument or a drive option. What was mounted is then checked through the rig's DOS services,
 * mainly by reading the FAT and comparing its last cluster number, which is the cluster count plus
 * one because numbering starts at 2. Volumes of different cluster counts can therefore be told
 * apart. The re-read tests change the file after mounting and read the same drive again, dropping
 * the earlier table and tree first. The last test checks the printed partition list against the
 * same five-drive disk the mounting tests use.
 */
#include "shell/drive_mount.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "map/fat_table.h"
#include "shell/startup.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_image.h"
#include "tests/map/machine_rig.h"

namespace {

// Writes `bytes` beside `path` and renames it over it, as most programs save a file.
void ReplaceByRename(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary file is in the target's own directory, so the rename stays within one file
  // system. Afterwards the path names a different file, while a handle opened earlier still refers
  // to the old one; that is the difference from rewriting in place.
  const std::string temporary = path + ".new";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  // Closing flushes buffered bytes, so a write error may show up only here. A failed ASSERT leaves
  // this helper alone; the calling test runs on.
  ASSERT_EQ(std::fclose(file), 0);
  std::filesystem::rename(temporary, path);
}

// The disk's bytes with the volume as partition 1, beginning at startSector, so that the same kind
// of volume can be placed at different offsets.
std::vector<uint8_t> Partitioned(uint32_t startSector, const FatImage& volume) {
  MbrDisk disk;
  disk.AddPartition(1, startSector, volume);
  return disk.Bytes();
}

TEST(DriveMountTest, ReReadReadsWhatThePathNamesNow) {
  struct Case {
    const char* name;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;  // empty: the file is removed
    uint32_t lastAfter;          // 0: the re-read fails
  };
  // Each replacement differs from the original in cluster count, so a stale read would still give
  // 1001. In the second case the start sector moves from 64 to 200 as well, so reusing the old
  // offset would miss the new volume.
  const Case cases[] = {
      {"a floppy replaced by a larger volume", FatImage::WithClusters(1000).Bytes(),
       FatImage::WithClusters(3000).Bytes(), 3001},
      {"a partition that moved", Partitioned(64, FatImage::WithClusters(1000)),
       Partitioned(200, FatImage::WithClusters(2000)), 2001},
      {"a file that is gone", FatImage::WithClusters(1000).Bytes(), {}, 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir("mount");
    const std::string path = dir.WriteFile("disk.img", c.before);
    maprig::MachineRig rig;
    LaunchOptions options;
    options.programArguments = {path};
    std::string error;
    ASSERT_TRUE(MountDrives(options, rig.dos, &error)) << c.name << ": " << error;
    // The letter depends on the image: a bare volume becomes A:, a partitioned disk starts at C:.
    // Asking for the current drive serves both.
    const uint8_t drive = rig.dos.CurrentDrive();
    ASSERT_TRUE(ReadDisk(rig.machine, rig.state, drive)) << c.name;
    EXPECT_EQ(rig.state.fat.lastCluster, 1001u) << c.name;

    if (c.after.empty()) {
      std::filesystem::remove(path);
    } else {
      ReplaceByRename(path, c.after);
    }
    ReleaseFat(rig.state.fat);
    rig.state.tree.Clear();
    // Nothing is mounted again in between: ReadDisk on the same drive number has to notice the
    // change by itself, and has to fail when the path no longer exists.
    const bool reread = ReadDisk(rig.machine, rig.state, drive);
    EXPECT_EQ(reread, c.lastAfter != 0) << c.name;
    if (reread) {
      EXPECT_EQ(rig.state.fat.lastCluster, c.lastAfter) << c.name;
    }
  }
}

TEST(DriveMountTest, AnImageEditedInPlaceIsReadAgainToo) {
  ScratchDir dir("mount");
  FatImage volume = FatImage::WithClusters(1000);
  const std::string path = dir.WriteFile("disk.img", volume.Bytes());
  maprig::MachineRig rig;
  LaunchOptions options;
  options.drives = {DriveOption{'A', path}};
  std::string error;
  ASSERT_TRUE(MountDrives(options, rig.dos, &error)) << error;
  ASSERT_TRUE(ReadDisk(rig.machine, rig.state, 0));
  EXPECT_EQ(rig.state.fat.GetEntry(2), 0u);
  // The chain turns entry 2 from 0 (free) into 3, a link to the next cluster. The volume keeps its
  // size, so the entry, not the last cluster, shows whether the new bytes were read.
  volume.Chain({2, 3});
  ASSERT_FALSE(dir.WriteFile("disk.img", volume.Bytes()).empty());  // truncates and rewrites
  ReleaseFat(rig.state.fat);
  rig.state.tree.Clear();
  ASSERT_TRUE(ReadDisk(rig.machine, rig.state, 0));
  EXPECT_EQ(rig.state.fat.GetEntry(2), 3u);
}

// A mounted image, whole or a partition of it, is read with pread: several threads may read it,
// before and after it is opened again.
TEST(DriveMountTest, AMountedImageMayBeReadFromSeveralThreads) {
  const std::vector<uint8_t> images[] = {FatImage::WithClusters(1000).Bytes(),
                                         Partitioned(64, FatImage::WithClusters(1000))};
  for (const std::vector<uint8_t>& image : images) {
    ScratchDir dir("mount");
    const std::string path = dir.WriteFile("disk.img", image);
    maprig::MachineRig rig;
    LaunchOptions options;
    options.programArguments = {path};
    std::string error;
    ASSERT_TRUE(MountDrives(options, rig.dos, &error)) << error;
    const uint8_t drive = rig.dos.CurrentDrive();
    EXPECT_TRUE(rig.dos.ReadsConcurrently(drive)) << image.size();
    // The first refresh finds the drive as mounted; the second opens the image again.
    rig.dos.RefreshDrive(drive);
    rig.dos.RefreshDrive(drive);
    EXPECT_TRUE(rig.dos.ReadsConcurrently(drive)) << image.size();
    // The image holds a single volume, so the next drive number has nothing mounted and must not
    // report concurrent reads.
    EXPECT_FALSE(rig.dos.ReadsConcurrently(static_cast<uint8_t>(drive + 1))) << image.size();

    std::unique_ptr<ContainerSource> file = ContainerSource::Open(path, nullptr);
    ASSERT_NE(file, nullptr);
    // The same property is checked on an ImageVolume built directly over the opened file, with an
    // extent that covers the whole image from byte 0.
    const ImageVolume volume(std::move(file), DriveOption{'A', path},
                             VolumeExtent{0, image.size()});
    EXPECT_TRUE(volume.ConcurrentReads());
  }
}

// A disk of two FAT primaries, a Linux one between, and two logical FAT partitions.
std::vector<uint8_t> DiskOfFiveDrives() {
  std::vector<uint8_t> bytes(40000 * 512, 0);
  // Writes one 16-byte partition entry into the table at byte 446 of the given sector, then the 55
  // AA signature. Start and count are stored low byte first: slot 2 begins at byte 478, and its
  // start of 10000 (2710h) goes to bytes 486 to 489 as 10 27 00 00.
  auto entry = [&](uint32_t sector, int slot, uint8_t type, uint32_t start, uint32_t count) {
    const size_t at = size_t{sector} * 512 + 446 + static_cast<size_t>(slot) * 16;
    bytes[at + 4] = type;
    for (int i = 0; i < 4; ++i) {
      bytes[at + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(start >> (8 * i));
      bytes[at + 12 + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
    }
    bytes[size_t{sector} * 512 + 510] = 0x55;
    bytes[size_t{sector} * 512 + 511] = 0xAA;
  };
  // Copies a volume to the given sector and returns its length in sectors, so a call can stand as
  // the count of the entry that describes it.
  auto put = [&](uint32_t sector, uint32_t clusters) {
    const std::vector<uint8_t> volume = FatImage::WithClusters(clusters).Bytes();
    std::copy(volume.begin(), volume.end(), bytes.begin() + size_t{sector} * 512);
    return static_cast<uint32_t>(volume.size() / 512);
  };
  entry(0, 0, 0x01, 64, put(64, 1001));
  entry(0, 1, 0x83, 3000, 1000);
  entry(0, 2, 0x05, 10000, 20000);
  entry(0, 3, 0x04, 32000, put(32000, 1004));
  // Logical partitions hang on a chain of tables. A volume's start counts from the sector of its
  // own table (10000 + 63 = 10063), but the link to the next table counts from the start of the
  // extended partition (10000 + 5000 = 15000). Mixing up the two bases would lose the last volume.
  entry(10000, 0, 0x01, 63, put(10063, 1002));
  entry(10000, 1, 0x05, 5000, 5000);
  entry(15000, 0, 0x01, 63, put(15063, 1003));
  return bytes;
}

TEST(DriveMountTest, AnImageArgumentMountsItsFatPartitionsFromC) {
  ScratchDir dir("mount");
  const std::string disk = dir.WriteFile("disk.img", DiskOfFiveDrives());
  const std::string floppy = dir.WriteFile("floppy.img", FatImage().Bytes());
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<char, uint32_t>> drives;  // letter, last cluster
    std::vector<std::string> left;                  // the program's arguments after
  };
  // A plain path mounts every FAT partition from C: on, while a path that selects one volume, by
  // partition number or by byte offset, mounts it as A:. The offset 32000 * 512 is where the
  // second primary starts, hence last cluster 1005. Only the image argument is taken out of the
  // list, wherever it stands.
  const Case cases[] = {
      // Primaries first (@1, @4), then the logical ones (@5, @6).
      {{disk, "\\DOS\\*.COM", "/S"},
       {{'C', 1002}, {'D', 1005}, {'E', 1003}, {'F', 1004}},
       {"\\DOS\\*.COM", "/S"}},
      {{"/M", disk}, {{'C', 1002}, {'D', 1005}, {'E', 1003}, {'F', 1004}}, {"/M"}},
      {{disk + "@6"}, {{'A', 1004}}, {}},
      {{disk + "@@" + std::to_string(32000 * 512)}, {{'A', 1005}}, {}},
      {{floppy, "A:"}, {{'A', 2848}}, {"A:"}},
  };
  for (const Case& c : cases) {
    maprig::MachineRig rig;
    LaunchOptions options;
    options.programArguments = c.args;
    std::string error;
    ASSERT_TRUE(MountDrives(options, rig.dos, &error)) << c.args[0] << ": " << error;
    EXPECT_EQ(options.programArguments, c.left) << c.args[0];
    EXPECT_EQ(rig.dos.CurrentDrive(), c.drives.front().first - 'A') << c.args[0];
    // All 26 letters are checked, so a drive mounted by mistake fails as surely as a missing one.
    // A last cluster of 0 stands for a letter the case does not list.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const auto drive = static_cast<uint8_t>(letter - 'A');
      uint32_t last = 0;
      for (const auto& [l, n] : c.drives)
        if (l == letter) last = n;
      EXPECT_EQ(rig.dos.IsMounted(drive), last != 0) << c.args[0] << " " << letter;
      if (last == 0) continue;
      FatTable fat;
      ASSERT_TRUE(LoadFat(rig.dos, drive, fat)) << c.args[0] << " " << letter;
      EXPECT_EQ(fat.lastCluster, last) << c.args[0] << " " << letter;
    }
    EXPECT_FALSE(options.imageName.empty());
    // The image name is the bare file name, without the directories of the path.
    EXPECT_EQ(options.imageName.find('/'), std::string::npos) << options.imageName;
  }
}

// An existing image with a suffix that cannot be is refused for its suffix, as --drive refuses
// it, not as a name that does not exist.
TEST(DriveMountTest, AnImageWithABadSuffixIsRefusedForItsSuffix) {
  ScratchDir dir("mount");
  const std::string disk = dir.WriteFile("disk.img", DiskOfFiveDrives());
  // The second suffix has 20 digits and exceeds 64 bits by itself. The digits of the third would
  // fit, so that case covers the s form of an offset separately.
  const struct {
    std::string suffix;
    std::string reason;
  } cases[] = {
      {"@0", "partition @0 out of range (partitions count from 1)"},
      {"@@99999999999999999999", "offset @@99999999999999999999 is too large"},
      {"@@99999999999999999s", "offset @@99999999999999999s is too large"},
  };
  for (const auto& c : cases) {
    maprig::MachineRig rig;
    LaunchOptions options;
    options.programArguments = {disk + c.suffix};
    std::string error;
    EXPECT_FALSE(MountDrives(options, rig.dos, &error)) << c.suffix;
    EXPECT_EQ(error, "zirore: " + disk + c.suffix + ": " + c.reason);
  }
}

// The argument names an image that could be mounted, yet it stays in the list and A: stays empty:
// once a drive option is given, arguments are not searched for images. The image name then comes
// from the option.
TEST(DriveMountTest, WithADriveOptionTheFirstArgumentIsTheProgramsOwn) {
  ScratchDir dir("mount");
  const std::string floppy = dir.WriteFile("floppy.img", FatImage().Bytes());
  maprig::MachineRig rig;
  LaunchOptions options;
  options.drives = {DriveOption{'B', floppy}};
  options.programArguments = {floppy};
  std::string error;
  ASSERT_TRUE(MountDrives(options, rig.dos, &error)) << error;
  EXPECT_EQ(options.programArguments, std::vector<std::string>{floppy});
  EXPECT_FALSE(rig.dos.IsMounted(0));
  EXPECT_TRUE(rig.dos.IsMounted(1));
  EXPECT_EQ(options.imageName, "floppy.img");
}

}  // namespace

namespace {

TEST(DriveMountTest, PartitionsAreListedWithTheLettersTheyGet) {
  ScratchDir dir("mount");
  const std::string disk = dir.WriteFile("disk.img", DiskOfFiveDrives());
  std::ostringstream out;
  std::string error;
  EXPECT_EQ(PrintPartitions(disk, out, &error), 0) << error;
  // Builds the same volume again to get its length, so the expected sizes follow the fixture's
  // layout instead of being fixed numbers.
  auto size = [](uint32_t clusters) {
    return std::to_string(FatImage::WithClusters(clusters).Bytes().size());
  };
  // Number, type, offset and length in bytes, letter: one line each, in columns.
  const std::vector<std::vector<std::string>> want = {
      {"@1", "FAT12 (01h)", "32768", size(1001), "C:"},
      {"@2", "Linux (83h)", "1536000", "512000", "-"},
      {"@3", "extended (05h)", "5120000", "10240000", "-"},
      {"@4", "FAT16 (04h)", "16384000", size(1004), "D:"},
      {"@5", "FAT12 (01h)", "5152256", size(1002), "E:"},
      {"@6", "FAT12 (01h)", "7712256", size(1003), "F:"},
  };
  // The type may contain blanks, as in "Linux (83h)", so its group is lazy and ends where two
  // numeric columns can follow. Exactly two blanks must separate the length from the letter.
  static const std::regex row("(@[0-9]+) +(.+?) +([0-9]+) +([0-9]+)  (\\S+)");
  std::istringstream lines(out.str());
  std::string line;
  std::vector<std::vector<std::string>> got;
  size_t width = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    got.push_back({m[1], m[2], m[3], m[4], m[5]});
    // Letters vary in length ("-" or "C:"), so alignment is judged by the text in front of them.
    // The first line sets the width that later lines must match.
    const size_t before = line.size() - m[5].length();  // the letter is the last column
    if (width == 0) width = before;
    EXPECT_EQ(before, width) << "columns: " << line;
  }
  EXPECT_EQ(got, want);

  const std::string floppy = dir.WriteFile("floppy.img", FatImage().Bytes());
  std::ostringstream alone;
  EXPECT_EQ(PrintPartitions(floppy, alone, &error), 0);
  EXPECT_EQ(alone.str(), floppy + ": no partition table (a volume of its own, drive A:)\n");
  // A path's control bytes never reach the terminal: shown as "?", as in the error lines.
  const std::string odd = dir.WriteFile("odd\x1b[31m\nname\x7f.img", FatImage().Bytes());
  std::ostringstream oddOut;
  EXPECT_EQ(PrintPartitions(odd, oddOut, &error), 0);
  EXPECT_EQ(oddOut.str(), dir.Path().string() +
                              "/odd?[31m?name?.img: no partition table (a volume of its own, "
                              "drive A:)\n");
  std::ostringstream none;
  // A missing image gives exit code 2 and a message in error, and the output stream stays empty.
  EXPECT_EQ(PrintPartitions((dir.Path() / "missing.img").string(), none, &error), 2);
  EXPECT_EQ(error.rfind("zirore: ", 0), 0u) << error;
  EXPECT_TRUE(none.str().empty());
}

}  // namespace
