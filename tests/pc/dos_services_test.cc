/*
 * Exercises DosServices by mounting volumes, built in memory or as image files, and comparing its
 * geometry figures, sector reads, paths and time with expected values. A source is mounted first,
 * its boot sector then supplies the figures, and sector reads work only if that geometry is
 * usable. Two drive numberings run side by side: mounting, refreshing, absolute reads and the
 * current drive count from 0 for A:, while the allocation calls, CurrentDirectory and
 * FileSystemName take 1 for A:. A wrong base therefore tests the neighbouring drive.
 */
#include "pc/dos_services.h"

#include <gtest/gtest.h>

#include "pc/clock.h"
#include "tests/fixtures/exfat_decoding.h"
#include "tests/fixtures/exfat_image.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_decoding.h"
#include "tests/fixtures/fat_oracles.h"
#include "tests/fixtures/fixture_drive.h"
#include "tests/map/raw_volume.h"

namespace {

// A source whose device refuses every read, as a failing disk does.
class RefusingSource : public SectorSource {
 public:
  explicit RefusingSource(std::vector<uint8_t> bootSector) : boot_(std::move(bootSector)) {}
  // Claims 1 MiB, so a read of sector 3 lies inside the source and fails as a device error, not as
  // one past the end.
  uint64_t Size() const override { return 1u << 20; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    // Only the boot sector can be had, so that the drive mounts with a geometry.
    if (offset + buffer.size() > boot_.size()) return false;
    std::copy_n(boot_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    return true;
  }

 private:
  std::vector<uint8_t> boot_;
};

TEST(AllocationFromBootSectorTest, FiguresAsDosComputesThem) {
  struct Case {
    const char* name;
    RawGeometry geometry;
    uint8_t sectorsPerCluster;  // FFh: invalid
    uint16_t bytesPerSector;
    uint16_t clusters;
  };
  auto with = [](auto change) {
    RawGeometry g;
    change(g);
    return g;
  };
  // The default floppy has 2880 sectors: 1 reserved, 18 for two FATs and 14 for the root
  // directory, which leaves 2847 clusters of one sector. In the second case 17 root entries of 32
  // bytes make 544 bytes, which take up 2 sectors, not 1.
  const Case cases[] = {
      {"1.44M floppy", RawGeometry{}, 1, 512, 2847},
      {"root rounded up", with([](RawGeometry& g) { g.rootEntries = 17; }), 1, 512,
       2880 - 1 - 18 - 2},
      {"partial cluster dropped", with([](RawGeometry& g) {
         g.sectorsPerCluster = 4;
         // The data area has 43 sectors: 10 clusters of 4, and 3 left over that must not count as
         // a cluster.
         g.totalSectors = 1 + 18 + 14 + 4 * 10 + 3;
       }),
       4, 512, 10},
      {"128-byte sectors", with([](RawGeometry& g) {
         g.bytesPerSector = 128;
         // 16 entries of 32 bytes are 512 bytes, or 4 sectors of 128 bytes; 100 - 1 - 2 - 4 leaves
         // 93 clusters.
         g.rootEntries = 16;
         g.totalSectors = 100;
         g.sectorsPerFat = 1;
       }),
       1, 128, 100 - 1 - 2 - 4},
      {"4096-byte sectors", with([](RawGeometry& g) { g.bytesPerSector = 4096; }), 1, 4096,
       2880 - 1 - 18 - 2},
      {"32-bit total", with([](RawGeometry& g) {
         g.sectorsPerCluster = 4;
         // Too large for a 16-bit sector count, so the 32-bit field must supply it. The 199567
         // data sectors give 49891 clusters of 4, with the rest dropped.
         g.totalSectors = 200000;
         g.sectorsPerFat = 200;
         g.rootEntries = 512;
       }),
       4, 512, (200000 - 1 - 400 - 32) / 4},
      {"65524 clusters", with([](RawGeometry& g) {
         g.sectorsPerFat = 256;
         g.rootEntries = 512;
         // 65524 is the highest cluster count of a FAT16 volume. One more, two cases below, makes
         // it FAT32 by count, for which these figures are invalid.
         g.totalSectors = 1 + 512 + 32 + 65524;
       }),
       1, 512, 65524},
      {"one cluster", with([](RawGeometry& g) { g.totalSectors = 1 + 18 + 14 + 1; }), 1, 512, 1},
      {"65525 clusters", with([](RawGeometry& g) {
         g.sectorsPerFat = 256;
         g.rootEntries = 512;
         g.totalSectors = 1 + 512 + 32 + 65525;
       }),
       0xFF, 0, 0},
      {"zero clusters", with([](RawGeometry& g) {
         g.sectorsPerCluster = 2;
         // One data sector is left but a cluster needs two, so the count rounds down to 0.
         g.totalSectors = 1 + 18 + 14 + 1;
       }),
       0xFF, 0, 0},
      {"system area fills the volume", with([](RawGeometry& g) { g.totalSectors = 33; }), 0xFF, 0,
       0},
      {"no sectors at all", with([](RawGeometry& g) { g.totalSectors = 0; }), 0xFF, 0, 0},
      {"sector size 0", with([](RawGeometry& g) { g.bytesPerSector = 0; }), 0xFF, 0, 0},
      {"sector size 64", with([](RawGeometry& g) { g.bytesPerSector = 64; }), 0xFF, 0, 0},
      {"sector size 8192", with([](RawGeometry& g) { g.bytesPerSector = 8192; }), 0xFF, 0, 0},
      {"sector size 600", with([](RawGeometry& g) { g.bytesPerSector = 600; }), 0xFF, 0, 0},
      {"0 sectors per cluster", with([](RawGeometry& g) { g.sectorsPerCluster = 0; }), 0xFF, 0, 0},
      {"3 sectors per cluster", with([](RawGeometry& g) { g.sectorsPerCluster = 3; }), 0xFF, 0, 0},
      {"no reserved sector", with([](RawGeometry& g) { g.reservedSectors = 0; }), 0xFF, 0, 0},
      {"no FAT copy", with([](RawGeometry& g) { g.fatCount = 0; }), 0xFF, 0, 0},
      {"no FAT sector", with([](RawGeometry& g) { g.sectorsPerFat = 0; }), 0xFF, 0, 0},
  };
  for (const Case& c : cases) {
    const DosAllocation a = AllocationFromBootSector(ReadBootSector(RawBootSector(c.geometry)));
    EXPECT_EQ(a.sectorsPerCluster, c.sectorsPerCluster) << c.name;
    // An invalid result is told by sectorsPerCluster alone, so the zeros in the table's other two
    // columns are not compared.
    if (c.sectorsPerCluster == 0xFF) continue;
    EXPECT_EQ(a.bytesPerSector, c.bytesPerSector) << c.name;
    EXPECT_EQ(a.clusters, c.clusters) << c.name;
  }
}

TEST(AllocationFromBootSectorTest, TooShortToHoldTheFieldsIsInvalid) {
  const std::vector<uint8_t> boot = RawBootSector(RawGeometry{});
  // The 32-bit sector count takes up bytes 32 to 35, so 36 bytes are the least that hold all the
  // fields needed; 35 cut off its last byte.
  EXPECT_EQ(AllocationFromBootSector(ReadBootSector(std::span(boot).first(35))).sectorsPerCluster,
            0xFF);
  EXPECT_EQ(AllocationFromBootSector(ReadBootSector(std::span(boot).first(36))).sectorsPerCluster,
            1);
}

// A source that keeps to what every source offers: ConcurrentReads is not its own.
class PlainSource : public SectorSource {
 public:
  explicit PlainSource(std::vector<uint8_t> bytes) : inner_(std::move(bytes)) {}
  uint64_t Size() const override { return inner_.Size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    return inner_.ReadAt(offset, buffer);
  }

 private:
  MemorySource inner_;
};

TEST(DosServicesTest, ReadsConcurrentlyAsTheMountedSourceAllows) {
  ScratchDir dir("dos");
  const std::string path = dir.WriteFile("floppy.img", RawVolumeBytes(RawGeometry{}));
  std::shared_ptr<SectorSource> file = FileSource::Open(path, nullptr);
  ASSERT_NE(file, nullptr);
  DosServices dos;
  dos.Mount(0, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  dos.Mount(1, file, 0, 0);
  dos.Mount(3, std::make_shared<PlainSource>(RawVolumeBytes(RawGeometry{})), 0, 0);
  dos.Mount(4, std::make_shared<RefusingSource>(RawBootSector(RawGeometry{})), 0, 0);
  struct Case {
    uint8_t drive;
    bool concurrent;
  };
  // Drives 0 and 1 have a memory and a file source, 3 and 4 have sources without a ConcurrentReads
  // of their own. 2 and 25 are valid numbers with nothing mounted, and 26 and 255 lie past Z:,
  // which must give false as well.
  const Case cases[] = {{0, true},  {1, true},   {2, false},  {3, false},
                        {4, false}, {25, false}, {26, false}, {255, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(dos.ReadsConcurrently(c.drive), c.concurrent) << int{c.drive};
  }
  // Read again (the first refresh finds the drive as mounted), the file is still read in place.
  dos.RefreshDrive(1);
  dos.RefreshDrive(1);
  EXPECT_TRUE(dos.ReadsConcurrently(1));
}

// The program's first read after the drives are mounted takes them as the mounts found them;
// every later read of any drive reads its boot sector again for the figures.
TEST(DosServicesTest, OnlyTheFirstRefreshAfterMountingReadsNothing) {
  DosServices dos;
  const auto a = MountBytes(dos, 0, RawVolumeBytes(RawGeometry{}));
  const auto c = MountBytes(dos, 2, RawVolumeBytes(RawGeometry{}));
  // Clears what mounting itself may have counted, so that the numbers below come from the
  // refreshes alone.
  a->ClearReads();
  c->ClearReads();
  dos.RefreshDrive(0);
  EXPECT_EQ(a->FirstSectorReads() + c->FirstSectorReads(), 0u);
  // The skipped read is shared by the drives: refreshing drive 0 has used it up, so drive 2 reads
  // its boot sector although this is its own first refresh.
  dos.RefreshDrive(2);
  EXPECT_EQ(c->FirstSectorReads(), 1u);
  dos.RefreshDrive(0);
  EXPECT_EQ(a->FirstSectorReads(), 1u);
  // A drive mounted later is as freshly found.
  const auto d = MountBytes(dos, 3, RawVolumeBytes(RawGeometry{}));
  d->ClearReads();
  dos.RefreshDrive(3);
  EXPECT_EQ(d->FirstSectorReads(), 0u);
}

TEST(DosServicesTest, ErrorCodesAreNeverMistakenForABootSector) {
  for (uint16_t code :
       {kReadErrorNoDrive, kReadErrorPastEnd, kReadErrorDevice, kReadErrorBadRequest}) {
    // Zero means a successful read. E9h and EBh are the x86 jump opcodes a boot sector usually
    // starts with, so no code may have either as its low byte.
    EXPECT_NE(code, 0);
    EXPECT_NE(code & 0xFF, 0xE9);
    EXPECT_NE(code & 0xFF, 0xEB);
  }
}

TEST(DosServicesTest, FirstMountedDriveIsCurrentAndAnsweredForDriveZero) {
  DosServices dos;
  EXPECT_EQ(dos.GetAllocation(1).sectorsPerCluster, 0xFF);
  dos.Mount(2, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  dos.Mount(0, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  // Drive 2 was mounted first and stays current, although A: was mounted after it.
  EXPECT_EQ(dos.CurrentDrive(), 2);
  EXPECT_TRUE(dos.IsMounted(0));
  EXPECT_FALSE(dos.IsMounted(1));
  EXPECT_FALSE(dos.IsMounted(200));
  EXPECT_EQ(dos.GetAllocation(0).clusters, 2847);  // 0: the current drive
  EXPECT_EQ(dos.GetAllocation(3).clusters, 2847);
  EXPECT_EQ(dos.GetAllocation(2).sectorsPerCluster, 0xFF);  // B:
  EXPECT_EQ(dos.GetAllocation(27).sectorsPerCluster, 0xFF);
  // Nothing is mounted on B:, yet it can become current. The number 26, past Z:, is ignored and
  // leaves the current drive as it was.
  dos.SetCurrentDrive(1);
  EXPECT_EQ(dos.CurrentDrive(), 1);
  dos.SetCurrentDrive(26);
  EXPECT_EQ(dos.CurrentDrive(), 1);
}

TEST(DosServicesTest, ReadsSectorsOfTheVolumesOwnSizeFromItsOffset) {
  RawGeometry g;
  g.bytesPerSector = 1024;
  g.totalSectors = 100;
  g.sectorsPerFat = 2;
  std::vector<uint8_t> image(4096, 0x11);  // bytes in front of the volume
  std::vector<uint8_t> volume = RawVolumeBytes(g);
  // Fills each sector after the boot sector with its own number, so that a byte read back tells
  // which sector it came from. Starting at 1024 keeps the boot sector that mounting needs, and the
  // highest number, 99, fits a byte.
  for (size_t i = 1024; i < volume.size(); ++i) volume[i] = static_cast<uint8_t>(i / 1024);
  image.insert(image.end(), volume.begin(), volume.end());

  DosServices dos;
  // The third argument is the byte offset of the volume in its source, the fourth its size in
  // bytes; with 0 for the size, the source's own end is the limit.
  dos.Mount(0, RawSource(image), 4096, 0);
  EXPECT_EQ(dos.GetAllocation(1).bytesPerSector, 1024);

  std::vector<uint8_t> buffer(3 * 1024);
  // The count comes before the start sector: this reads three sectors from 5 on, so byte 3071 is
  // the last byte of sector 7.
  ASSERT_EQ(dos.AbsoluteRead(0, 3, 5, buffer), 0);
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(buffer[1023], 5);
  EXPECT_EQ(buffer[1024], 6);
  EXPECT_EQ(buffer[3071], 7);

  ASSERT_EQ(dos.AbsoluteRead(0, 1, 0, buffer), 0);
  EXPECT_EQ(buffer[0], 0xEB);  // the boot sector, not the bytes in front

  SectorRequest request;
  request.startSector = 99;
  request.count = 1;
  request.buffer = buffer;
  ASSERT_EQ(dos.AbsoluteReadLarge(0, request), 0);
  EXPECT_EQ(buffer[0], 99);
}

TEST(DosServicesTest, FailedReadsGiveTheirCodes) {
  RawGeometry g;
  g.totalSectors = 100;
  g.sectorsPerFat = 1;
  DosServices dos;
  // A: the volume is cut to 50 sectors; B: it claims 100 sectors but its source holds 60.
  dos.Mount(0, RawSource(RawVolumeBytes(g)), 0, 50 * 512);
  dos.Mount(1, RawSource(RawVolumeBytes(g, 60)), 0, 0);
  dos.Mount(2, std::make_shared<RefusingSource>(RawBootSector(g)), 0, 0);
  RawGeometry broken = g;
  // With 0 sectors per cluster the geometry is unusable, so reads fail as if there were no drive,
  // even though the source holds the data.
  broken.sectorsPerCluster = 0;
  dos.Mount(3, RawSource(RawVolumeBytes(broken)), 0, 0);

  struct Case {
    const char* name;
    uint8_t drive;
    uint32_t start;
    uint16_t count;
    size_t bufferBytes;
    uint16_t result;
  };
  // A start of FFFFFFFFh plus one sector would be 0 in 32 bits, so the range check must not wrap.
  // The 1023-byte buffer is one byte short of two sectors. A count of 0 succeeds even from sector
  // 70, which lies past the cut at 50.
  const Case cases[] = {
      {"last sector of the cut volume", 0, 49, 1, 512, 0},
      {"past the cut volume", 0, 49, 2, 1024, kReadErrorPastEnd},
      {"far past the volume", 0, 0xFFFFFFFF, 1, 512, kReadErrorPastEnd},
      {"last sector of the short source", 1, 59, 1, 512, 0},
      {"past the short source", 1, 60, 1, 512, kReadErrorPastEnd},
      {"refusing device", 2, 3, 1, 512, kReadErrorDevice},
      {"buffer too small", 0, 0, 2, 1023, kReadErrorBadRequest},
      {"no usable geometry", 3, 0, 1, 512, kReadErrorNoDrive},
      {"nothing mounted", 4, 0, 1, 512, kReadErrorNoDrive},
      {"drive past Z", 40, 0, 1, 512, kReadErrorNoDrive},
      {"no sectors", 0, 70, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(c.bufferBytes, 0x5A);
    SectorRequest request{c.start, c.count, buffer};
    EXPECT_EQ(dos.AbsoluteReadLarge(c.drive, request), c.result) << c.name;
    // These two failures must leave the buffer untouched, so its 5Ah pattern has to survive. After
    // the other errors the content is not checked.
    if (c.result == kReadErrorBadRequest || c.result == kReadErrorPastEnd) {
      EXPECT_EQ(buffer, std::vector<uint8_t>(c.bufferBytes, 0x5A)) << c.name << " wrote";
    }
  }
  // Number 4 is D: here, mounted above as drive 3 with the broken geometry.
  EXPECT_EQ(dos.GetAllocation(4).sectorsPerCluster, 0xFF);
}

TEST(DosServicesTest, LargerBufferIsFilledOnlyAsFarAsTheRead) {
  DosServices dos;
  dos.Mount(0, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  std::vector<uint8_t> buffer(1000, 0x77);
  ASSERT_EQ(dos.AbsoluteRead(0, 1, 0, buffer), 0);
  EXPECT_EQ(buffer[0], 0xEB);
  // A boot sector ends in 55h AAh, so byte 511 is the last one read and byte 512 must still hold
  // the filler.
  EXPECT_EQ(buffer[511], 0xAA);
  EXPECT_EQ(buffer[512], 0x77);
}

TEST(DosServicesTest, VolumeTooShortForItsBootSectorIsInvalid) {
  DosServices dos;
  // 20 bytes are fewer than the boot sector's fields need. The next mount starts 10 MiB into a
  // 1.44M image, where there is nothing to read. Mounting itself does not fail for this; the
  // missing geometry shows up in the figures and in the read.
  dos.Mount(0, RawSource(std::vector<uint8_t>(20, 0xEB)), 0, 0);
  dos.Mount(1, RawSource(RawVolumeBytes(RawGeometry{})), 10u << 20, 0);  // offset past the end
  EXPECT_TRUE(dos.IsMounted(0));
  EXPECT_EQ(dos.GetAllocation(1).sectorsPerCluster, 0xFF);
  EXPECT_EQ(dos.GetAllocation(2).sectorsPerCluster, 0xFF);
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(dos.AbsoluteRead(1, 1, 0, buffer), kReadErrorNoDrive);
}

TEST(DosServicesTest, CurrentDirectoryIsKeptPerDrive) {
  DosServices dos;
  dos.Mount(0, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  dos.Mount(3, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  std::string directory = "unchanged";
  ASSERT_TRUE(dos.CurrentDirectory(1, &directory));
  EXPECT_EQ(directory, "");
  // The single dot is dropped, "old" is cancelled by the ".." after it, and letters become
  // capitals. What comes back has no drive and no backslash at either end.
  dos.SetCurrentDirectory(3, "\\util\\.\\old\\..\\bin\\");
  ASSERT_TRUE(dos.CurrentDirectory(4, &directory));
  EXPECT_EQ(directory, "UTIL\\BIN");
  dos.SetCurrentDrive(3);
  ASSERT_TRUE(dos.CurrentDirectory(0, &directory));
  EXPECT_EQ(directory, "UTIL\\BIN");
  // Number 2 is B:, where nothing is mounted, and 30 lies past Z:; the return value reports both.
  EXPECT_FALSE(dos.CurrentDirectory(2, &directory));
  EXPECT_FALSE(dos.CurrentDirectory(30, &directory));
}

TEST(DosServicesTest, ExpandPath) {
  DosServices dos;
  dos.Mount(2, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);  // C:, current
  dos.Mount(3, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);  // D:
  dos.SetCurrentDirectory(2, "UTIL\\BIN");
  dos.SetCurrentDirectory(3, "GAMES");
  struct Case {
    const char* name;
    const char* expanded;
  };
  // A name without a leading backslash starts from the current directory of its drive, so "..\x"
  // in UTIL\BIN drops BIN and gives C:\UTIL\X. A surplus ".." stops at the root, a doubled
  // backslash counts as one, and a backslash at the end of a named directory is kept. The slash is
  // an ordinary character here, and a colon marks a drive only after a letter, so "1:x" is a file
  // name.
  const Case cases[] = {
      {"*.com", "C:\\UTIL\\BIN\\*.COM"},
      {"", "C:\\UTIL\\BIN"},
      {"c:", "C:\\UTIL\\BIN"},
      {"d:", "D:\\GAMES"},
      {"d:x.txt", "D:\\GAMES\\X.TXT"},
      {"\\dos\\", "C:\\DOS\\"},
      {"\\", "C:\\"},
      {"d:\\", "D:\\"},
      {"..\\x", "C:\\UTIL\\X"},
      {"..\\..\\..\\..\\x", "C:\\X"},
      {"\\..\\x", "C:\\X"},
      {"..", "C:\\UTIL"},
      {"..\\..\\", "C:\\"},
      {".\\a\\.\\b", "C:\\UTIL\\BIN\\A\\B"},
      {"a\\\\b", "C:\\UTIL\\BIN\\A\\B"},
      {"\\Dir\\Sub\\", "C:\\DIR\\SUB\\"},
      {"e:readme", "E:\\README"},  // nothing mounted: from its root
      {"e:..\\x", "E:\\X"},
      {"/ms", "C:\\UTIL\\BIN\\/MS"},
      {"\xE4x", "C:\\UTIL\\BIN\\\xE4X"},  // only a-z change case
      {"1:x", "C:\\UTIL\\BIN\\1:X"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos.ExpandPath(c.name), c.expanded) << c.name;
}

TEST(DosServicesTest, CommandLineIsKept) {
  DosServices dos;
  EXPECT_TRUE(dos.Arguments().empty());
  dos.SetCommandLine({"/S", "a:\\*.com"}, "/usr/bin/zirore");
  // The program path is held apart from the arguments, so index 0 is "/S" and not the program.
  ASSERT_EQ(dos.Arguments().size(), 2u);
  EXPECT_EQ(dos.Arguments()[1], "a:\\*.com");
  EXPECT_EQ(dos.ProgramPath(), "/usr/bin/zirore");
}

// Gives one constant time and ignores pausing and advancing, so that the test can compare all four
// fields exactly.
class FixedClock : public Clock {
 public:
  DosTime Now() override { return {13, 45, 7, 50}; }
  void Pause(uint32_t) override {}
  void Advance(uint32_t) override {}
};

TEST(DosServicesTest, TimeComesFromTheClock) {
  DosServices dos;
  // Until a clock is set, the time is midnight.
  const DosTime midnight = dos.GetTime();
  EXPECT_EQ(midnight.hour, 0);
  EXPECT_EQ(midnight.minute, 0);
  FixedClock clock;
  // Only a pointer is handed over, so the clock must exist for as long as GetTime is called.
  dos.SetClock(&clock);
  const DosTime now = dos.GetTime();
  EXPECT_EQ(now.hour, 13);
  EXPECT_EQ(now.minute, 45);
  EXPECT_EQ(now.second, 7);
  EXPECT_EQ(now.hundredths, 50);
}

}  // namespace

// FAT32 volumes made by mkfs.fat: the extended figures are the true ones, the old service
// reports an invalid drive, and the sectors can be read.
TEST(DosServicesTest, Fat32VolumesHaveExtendedFiguresAndReadableSectors) {
  if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "mdel", "flock"}))
    GTEST_SKIP() << "dosfstools or mtools missing";
  struct Case {
    const char* kind;
    // For kinds marked false there must be neither extended figures nor readable sectors, and the
    // loop checks nothing further for them.
    bool valid;
  } cases[] = {{"small", true},          {"tiny", true},      {"card4k", true},
               {"fatsize-short", false}, {"fatsize0", false}, {"too-many-clusters", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string image = Fat32Volume(Fat32VolumeCache(), c.kind);
    ASSERT_NE(image, "");
    // The expected figures come from the test fixtures' own decoding of the same image, so they
    // follow whatever layout the tools chose.
    const DecodedVolume decoded = DecodeVolumeImage(image);
    std::string error;
    std::shared_ptr<SectorSource> source = FileSource::Open(image, &error);
    ASSERT_TRUE(source) << error;
    DosServices dos;
    dos.Mount(0, source, 0, 0);
    EXPECT_EQ(dos.GetAllocation(1).sectorsPerCluster, kInvalidDrive);
    const DosExtendedAllocation figures = dos.GetExtendedAllocation(1);
    ASSERT_EQ(figures.valid, c.valid);
    std::vector<uint8_t> sector(512);
    // The buffer holds 512 bytes and a smaller buffer than the request needs is refused, so
    // success also shows that the volume has 512-byte sectors.
    const uint16_t read = dos.AbsoluteReadLarge(0, SectorRequest{1, 1, sector});
    if (!c.valid) {
      EXPECT_EQ(read, kReadErrorNoDrive);
      continue;
    }
    EXPECT_EQ(figures.clusters, decoded.clusterCount);
    EXPECT_EQ(figures.sectorsPerCluster, decoded.sectorsPerCluster);
    EXPECT_EQ(figures.bytesPerSector, decoded.bytesPerSector);
    ASSERT_EQ(read, 0);
    EXPECT_EQ(sector[0], 'R');  // the FSInfo sector's lead signature, "RRaA"
    EXPECT_EQ(dos.FileSystemName(1), "FAT32");
  }
  // The old volumes' extended figures are their old ones.
  DosServices dos;
  dos.Mount(0, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  const DosExtendedAllocation floppy = dos.GetExtendedAllocation(0);
  EXPECT_TRUE(floppy.valid);
  EXPECT_EQ(floppy.clusters, 2847u);
  EXPECT_EQ(floppy.sectorsPerCluster, 1u);
  EXPECT_FALSE(dos.GetExtendedAllocation(5).valid);
  // A DOS whose reads take the small form has no extended figures.
  for (const DosVersion version : {DosVersion{3, 30}, DosVersion{3, 32}, DosVersion{2, 11}}) {
    // The version counts at the time of the call, not of the mount: the same mounted floppy has no
    // figures under 3.30 and has them again under 3.31, where the large request form begins.
    dos.SetVersion(version);
    EXPECT_FALSE(dos.GetExtendedAllocation(0).valid)
        << int{version.major} << "." << int{version.minor};
  }
  dos.SetVersion(DosVersion{3, 31});
  EXPECT_TRUE(dos.GetExtendedAllocation(0).valid);
}

// An exFAT drive: no figures from the old call, the extended ones from its boot region (the
// backup's when the main one fails), its sectors readable, its file system named; neither when
// both regions fail.
TEST(DosServicesTest, ExfatVolumesHaveExtendedFiguresFromTheirBootRegion) {
  if (!HaveTools({"mkfs.exfat"})) GTEST_SKIP() << "exfatprogs missing";
  struct Case {
    const char* kind;
    std::vector<size_t> broken;  // bytes flipped: the serial number of the main region, the backup
    bool valid;
  };
  // With 512-byte sectors the main boot region fills sectors 0 to 11 and the backup starts at
  // sector 12, so 12 * 512 + 100 = 6244 is the backup's copy of byte 100. Each region carries a
  // checksum that covers the serial number, so a change there spoils the region. One spoiled
  // region leaves the drive valid, two do not.
  const Case cases[] = {{"empty-512", {}, true},
                        {"empty-4K", {}, true},
                        {"empty-1M", {100}, true},
                        {"empty-4K", {100, 12 * 512 + 100}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.broken.size()));
    const std::string image = ExfatTestVolume(c.kind);
    ASSERT_NE(image, "");
    const DecodedExfat decoded = DecodeExfatImage(image);
    ASSERT_EQ(decoded.error, "");
    std::vector<uint8_t> bytes = ScratchDir::ReadFile(image);
    // Flipping a bit changes the byte whatever the serial number is. Only this copy in memory is
    // altered; the image file, already decoded above, stays intact for other tests.
    for (const size_t at : c.broken) bytes[at] ^= 1;
    DosServices dos;
    dos.Mount(0, std::make_shared<MemorySource>(bytes), 0, 0);
    EXPECT_EQ(dos.GetAllocation(1).sectorsPerCluster, kInvalidDrive);
    const DosExtendedAllocation figures = dos.GetExtendedAllocation(1);
    ASSERT_EQ(figures.valid, c.valid);
    std::vector<uint8_t> sector(512);
    // Sector 12 is the boot sector of the backup region, whose bytes 3 to 10 hold the file system
    // name. It is unbroken in the valid cases, also where the main region is spoiled.
    const uint16_t read = dos.AbsoluteReadLarge(0, SectorRequest{12, 1, sector});
    if (!c.valid) {
      EXPECT_EQ(read, kReadErrorNoDrive);
      EXPECT_EQ(dos.FileSystemName(1), "");
      continue;
    }
    EXPECT_EQ(figures.clusters, decoded.clusterCount);
    EXPECT_EQ(figures.sectorsPerCluster, decoded.sectorsPerCluster);
    EXPECT_EQ(figures.bytesPerSector, decoded.bytesPerSector);
    ASSERT_EQ(read, 0);
    EXPECT_EQ(std::string(sector.begin() + 3, sector.begin() + 11), "EXFAT   ") << "the backup";
    EXPECT_EQ(dos.FileSystemName(1), "exFAT");
    EXPECT_EQ(dos.FileSystemName(2), "") << "B: has nothing";
    // The DosServices object is made anew for each case, so this older version does not carry over
    // to the next volume.
    dos.SetVersion(DosVersion{3, 30});
    EXPECT_EQ(dos.FileSystemName(1), "") << "a DOS of small reads";
  }
  DosServices dos;
  dos.Mount(0, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  // The 2847 clusters make this a FAT12 volume, but the name is plain "FAT"; only FAT32 has its
  // width in the name.
  EXPECT_EQ(dos.FileSystemName(1), "FAT");
}
