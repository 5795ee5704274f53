/*
 * Checks sector reads made through a DosServices object and the values built on them: the version
 * test, the choice of read form, the request block, drive allocation, the boot record and the
 * cluster arithmetic. The reading tests share one path: raw volume bytes become a source, the
 * source is mounted on a numbered drive, and the function under test reads it back. RecordingDos
 * sits on that path as a subclass that notes a call and passes it on, so a test can tell which
 * form was used. The request block keeps its state after a read returns, so assertions on it
 * describe the latest read of the thread that looks.
 */
#include "map/disk_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "fs/allocation_table.h"
#include "fs/geometry.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/map/raw_volume.h"

namespace {

// DOS services that record which form of the absolute read the disk reader chose.
class RecordingDos : public DosServices {
 public:
  uint16_t AbsoluteRead(uint8_t drive, uint16_t count, uint16_t startSector,
                        std::span<uint8_t> buffer) override {
    // Counted before the call is passed on, so a read that comes back with an error is counted
    // too.
    ++oldReads;
    lastStart = startSector;
    return DosServices::AbsoluteRead(drive, count, startSector, buffer);
  }
  uint16_t AbsoluteReadLarge(uint8_t drive, const SectorRequest& request) override {
    ++largeReads;
    lastStart = request.startSector;
    // The size is kept rather than the span, because the request block is found with an empty
    // buffer once the read has returned.
    lastRequestBytes = request.buffer.size();
    return DosServices::AbsoluteReadLarge(drive, request);
  }
  // The counts are plain: one read at a time.
  bool ReadsConcurrently(uint8_t) const override { return false; }

  int oldReads = 0;
  int largeReads = 0;
  uint32_t lastStart = 0;
  size_t lastRequestBytes = 0;
};

// A volume of 128-byte sectors that reaches past sector 65535; sector n starts with the bytes
// of n, little-endian, from sector 1 on.
std::vector<uint8_t> LargeVolume() {
  // Sectors of 128 bytes keep the volume small while its sector numbers pass the 16-bit limit:
  // 65,600 sectors take 8,396,800 bytes, and the last 64 of them need more than 16 bits.
  RawGeometry g;
  g.bytesPerSector = 128;
  g.sectorsPerCluster = 4;
  g.rootEntries = 16;
  g.sectorsPerFat = 1;
  g.totalSectors = 65600;
  std::vector<uint8_t> bytes = RawVolumeBytes(g);
  // Sector 0 is left out because its first bytes belong to the boot sector; a mark there would
  // overwrite them.
  for (uint32_t sector = 1; sector < g.totalSectors; ++sector)
    PutDoubleWord(bytes, sector * 128u, sector);
  return bytes;
}

uint32_t SectorMark(const std::vector<uint8_t>& buffer) {
  // Needs a buffer of at least four bytes. They are promoted to int for the shifts; marks below
  // 65,600 have a top byte of 0, so the shift by 24 does not touch the sign bit.
  return static_cast<uint32_t>(buffer[0] | buffer[1] << 8 | buffer[2] << 16 | buffer[3] << 24);
}

TEST(DiskReaderTest, DosVersionCheck) {
  EXPECT_EQ(kDosVersionMessage, "Requires DOS version 3.0 or later...");
  struct Case {
    DosVersion version;
    bool accepted;
  };
  // The major number decides first: 2.11 is refused despite its higher minor number, while 3.0 and
  // 10.0 pass with a minor of 0.
  for (const Case& c : {Case{{2, 11}, false}, Case{{3, 0}, true}, Case{{6, 22}, true},
                        Case{{0, 0}, false}, Case{{10, 0}, true}}) {
    DosServices dos;
    dos.SetVersion(c.version);
    EXPECT_EQ(CheckDosVersion(dos), c.accepted)
        << int{c.version.major} << "." << int{c.version.minor};
  }
}

TEST(DiskReaderTest, ReadFormFollowsTheDosVersion) {
  const auto source = RawSource(LargeVolume());
  struct Case {
    DosVersion version;
    bool large;
  };
  // The large form goes with 3.31 and with the versions from 4.0 on. 3.40 gets the old form, so
  // the rule is not simply "3.31 or later". 2.11 is read as well, which shows that ReadSectors
  // does not apply the version check itself.
  const Case cases[] = {{{3, 0}, false}, {{3, 30}, false}, {{3, 31}, true}, {{3, 40}, false},
                        {{4, 0}, true},  {{6, 22}, true},  {{2, 11}, false}};
  for (const Case& c : cases) {
    const std::string label =
        std::to_string(c.version.major) + "." + std::to_string(c.version.minor);
    // A fresh object for every version, so that both counts start at zero and the two reads below
    // account for all of them.
    RecordingDos dos;
    dos.SetVersion(c.version);
    dos.Mount(0, source, 0, 0);
    std::vector<uint8_t> buffer(128);
    // A small volume's sector and one past 65535: the old form keeps only the low 16 bits.
    ASSERT_EQ(ReadSectors(dos, 0, 7, 1, buffer), 0) << label;
    EXPECT_EQ(SectorMark(buffer), 7u) << label;
    ASSERT_EQ(ReadSectors(dos, 0, 65536 + 9, 1, buffer), 0) << label;
    // 65,545 is 0x10009, whose low 16 bits are 9. The old form returns 0 for that read as well, so
    // the mark is what shows that another sector was delivered.
    EXPECT_EQ(SectorMark(buffer), c.large ? 65536u + 9 : 9u) << label;
    EXPECT_EQ(dos.largeReads, c.large ? 2 : 0) << label;
    EXPECT_EQ(dos.oldReads, c.large ? 0 : 2) << label;
  }
}

TEST(DiskReaderTest, LargeFormFillsTheOneRequestBlock) {
  RecordingDos dos;
  dos.Mount(0, RawSource(LargeVolume()), 0, 0);
  std::vector<uint8_t> buffer(3 * 128);
  // 70000 - 4500 is 65,500, which would still fit the old form's 16 bits: the large form is taken
  // because of the version, not because of the sector number.
  ASSERT_EQ(ReadSectors(dos, 0, 70000 - 4500, 3, buffer), 0);
  EXPECT_EQ(dos.lastStart, 65500u);
  // This field is set by the large form alone, so the check also proves which form ran.
  EXPECT_EQ(dos.lastRequestBytes, buffer.size());
  EXPECT_EQ(CurrentSectorRequest().startSector, 65500u);
  EXPECT_EQ(CurrentSectorRequest().count, 3);
  // The block outlives the call, so a span left in it could dangle once the caller frees its
  // buffer. Start and count are plain numbers and stay.
  EXPECT_TRUE(CurrentSectorRequest().buffer.empty());

  // 65,599 is the volume's last sector, so a second one would lie at 65,600, past the end. The
  // block still shows the start of the request that failed.
  EXPECT_EQ(ReadSectors(dos, 0, 65599, 2, buffer), kReadErrorPastEnd);
  EXPECT_EQ(CurrentSectorRequest().startSector, 65599u);
  // Four sectors of 128 bytes need 512 bytes, and the buffer holds 384.
  EXPECT_EQ(ReadSectors(dos, 0, 0, 4, buffer), kReadErrorBadRequest);
}

// Each thread has its own request block: a read on another thread leaves the caller's as its
// own last read filled it.
TEST(DiskReaderTest, EachThreadHasItsOwnRequestBlock) {
  DosServices dos;
  dos.SetVersion({6, 22});
  dos.Mount(0, RawSource(LargeVolume()), 0, 0);
  std::vector<uint8_t> buffer(2 * 128);
  ASSERT_EQ(ReadSectors(dos, 0, 65540, 2, buffer), 0);
  EXPECT_EQ(SectorMark(buffer), 65540u);
  uint32_t otherStart = 0;
  uint16_t otherCount = 0;
  uint32_t otherMark = 0;
  // The other thread copies what it sees into locals of the test, since CurrentSectorRequest
  // called from the test's own thread would give that thread's block instead.
  std::thread other([&] {
    std::vector<uint8_t> own(128);
    // A failed read leaves otherMark at 0, so the comparison with 70 below catches it too.
    if (ReadSectors(dos, 0, 70, 1, own) == 0) otherMark = SectorMark(own);
    otherStart = CurrentSectorRequest().startSector;
    otherCount = CurrentSectorRequest().count;
  });
  // The join comes before the three variables are looked at; without it they would be read while
  // the other thread may still be writing them.
  other.join();
  EXPECT_EQ(otherMark, 70u);
  EXPECT_EQ(otherStart, 70u);
  EXPECT_EQ(otherCount, 1);
  EXPECT_EQ(CurrentSectorRequest().startSector, 65540u);
  EXPECT_EQ(CurrentSectorRequest().count, 2);
  EXPECT_TRUE(CurrentSectorRequest().buffer.empty());
}

TEST(DiskReaderTest, SectorReaderReadsConcurrentlyAsDosSays) {
  DosServices dos;
  dos.Mount(0, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  RecordingDos counting;
  counting.Mount(0, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  struct Case {
    const char* what;
    // Held by reference: a copy into the base type would slice off RecordingDos and lose its
    // answer to ReadsConcurrently.
    DosServices& dos;
    uint8_t drive;
    bool concurrent;
  };
  // Drive 0 has the same kind of bytes mounted in both objects, so the first and last cases differ
  // only in what the DOS object answers.
  const Case cases[] = {
      {"a drive of bytes in memory", dos, 0, true},
      {"a drive with nothing mounted", dos, 1, false},
      {"a drive letter past Z", dos, 200, false},
      {"a DOS whose reads count", counting, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.dos.ReadsConcurrently(c.drive), c.concurrent) << c.what;
    const DosSectorReader reader(c.dos, c.drive);
    EXPECT_EQ(reader.ConcurrentReads(), c.concurrent) << c.what;
  }
}

// A FAT32 FAT of 16 MiB (4 M entries, 64 transfers of 256 KiB: enough batches that several
// threads read it) through DOS's large-form reads, where each thread fills its own request
// block: the table read by several threads is the table a DOS that reads one at a time gives,
// and both hold the volume's words normalised.
TEST(DiskReaderTest, AFatReadThroughDosByManyThreadsIsTheFatReadByOne) {
  constexpr uint32_t kReserved = 32;
  constexpr uint32_t kSectorsPerFat = 32768;
  RawGeometry raw;  // only its sector size matters to DOS's reads
  std::vector<uint8_t> bytes = RawVolumeBytes(raw, kReserved + kSectorsPerFat);
  std::mt19937 random(3);
  // Filling starts after the 32 reserved sectors, so the boot sector keeps its fields. The
  // generator's fixed seed makes a failure repeatable.
  for (size_t at = size_t{kReserved} * 512; at < bytes.size(); ++at)
    bytes[at] = static_cast<uint8_t>(random());
  // Copied out before the next statement moves the bytes into the source; this copy is what the
  // loaded tables are checked against.
  const std::vector<uint8_t> fat(bytes.begin() + kReserved * 512, bytes.end());
  const auto source = RawSource(std::move(bytes));

  // A 512-byte sector holds 128 four-byte entries, so the FAT has room for 4,194,304. Taking off
  // the two reserved entries and 21 more makes the table end inside its last sector rather than on
  // a sector boundary.
  const Geometry g = Fat32Geometry(512, kReserved, kSectorsPerFat, kSectorsPerFat * 128 - 2 - 21);

  DosServices dos;
  dos.SetVersion({6, 22});
  dos.Mount(0, source, 0, 0);
  RecordingDos counting;
  counting.SetVersion({6, 22});
  counting.Mount(0, source, 0, 0);
  DosSectorReader threadedReader(dos, 0);
  DosSectorReader oneReader(counting, 0);
  // Without this the test could compare two single-threaded readings and still pass.
  ASSERT_TRUE(threadedReader.ConcurrentReads());
  AllocationTable threaded;
  AllocationTable one;
  ASSERT_TRUE(threaded.Load(threadedReader, g));
  ASSERT_TRUE(one.Load(oneReader, g));
  EXPECT_EQ(counting.oldReads, 0);
  EXPECT_GE(counting.largeReads, 64);
  EXPECT_TRUE(CurrentSectorRequest().buffer.empty());

  const size_t size = size_t{g.clusterCount} + 2;
  for (const AllocationTable* table : {&threaded, &one}) {
    SCOPED_TRACE(table == &threaded ? "read by several threads" : "read by one thread");
    ASSERT_EQ(table->Entries().size(), size);
    size_t n = 0;
    for (; n < size; ++n) {
      // The fourth byte is widened before its shift: the bytes are random, and one of 0x80 or more
      // shifted by 24 as an int would reach the sign bit.
      const uint32_t stored =
          static_cast<uint32_t>(fat[4 * n] | fat[4 * n + 1] << 8 | fat[4 * n + 2] << 16) |
          uint32_t{fat[4 * n + 3]} << 24;
      // A FAT32 entry has 28 meaningful bits, so a stored 0xF2345678 must appear as 0x02345678.
      // The loop stops at the first mismatch, so one cluster is reported instead of millions of
      // failed assertions.
      if (table->Entries()[n] != (stored & 0x0FFFFFFF) || !table->WasRead(static_cast<uint32_t>(n)))
        break;
    }
    EXPECT_EQ(n, size) << "cluster " << n;
  }
  // The form with both end iterators also fails when the two lengths differ.
  EXPECT_TRUE(std::equal(threaded.RunStates().begin(), threaded.RunStates().end(),
                         one.RunStates().begin(), one.RunStates().end()));
}

TEST(DiskReaderTest, DriveAllocInfoCountsDrivesFromZero) {
  DosServices dos;
  dos.Mount(1, RawSource(RawVolumeBytes(RawGeometry{})), 0, 0);
  const DriveAllocInfo b = GetDriveAllocInfo(dos, 1);
  EXPECT_EQ(b.sectorsPerCluster, 1);
  EXPECT_EQ(b.bytesPerSector, 512);
  // The 2,880 sectors less 1 reserved, 2 * 9 for the FATs and 224 * 32 / 512 = 14 for the root
  // leave 2,847 clusters of one sector.
  EXPECT_EQ(b.clusterCount, 2847);
  EXPECT_EQ(GetDriveAllocInfo(dos, 0).sectorsPerCluster, 0xFF);
  // 255 + 1 would be DOS's "current drive", which is B: here.
  EXPECT_EQ(GetDriveAllocInfo(dos, 255).sectorsPerCluster, 0xFF);
  // Drives count from 0 for A:, so 25 is Z: and 26 is the first number past the letters.
  EXPECT_EQ(GetDriveAllocInfo(dos, 26).sectorsPerCluster, 0xFF);
}

TEST(DiskReaderTest, BootRecordFieldsAtTheirOffsets) {
  std::vector<uint8_t> boot = RawBootSector(RawGeometry{});
  // Each byte becomes 0x80 plus its own offset, so a field's value tells where it was read: bytes
  // 24 and 25 hold 0x98 and 0x99, and sectorsPerTrack must be 0x9998. The bytes before 24 keep a
  // valid geometry, without which the drive would be refused.
  for (size_t i = 24; i < 62; ++i) boot[i] = static_cast<uint8_t>(0x80 + i);
  std::vector<uint8_t> image = RawVolumeBytes(RawGeometry{});
  std::copy(boot.begin(), boot.end(), image.begin());

  DosServices dos;
  dos.Mount(0, RawSource(image), 0, 0);
  const BootRecord r = ReadBootRecord(dos, 0);
  EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), boot.begin()));
  const BootSector f = r.Fields();
  EXPECT_TRUE(f.StartsWithJump());
  EXPECT_EQ(f.jump, (std::array<uint8_t, 3>{0xEB, 0x3C, 0x90}));
  EXPECT_EQ(std::string(f.oem.begin(), f.oem.end()), "TESTOEM ");
  EXPECT_EQ(f.bytesPerSector, 512);
  EXPECT_EQ(f.sectorsPerCluster, 1);
  EXPECT_EQ(f.reservedSectors, 1);
  EXPECT_EQ(f.fatCount, 2);
  EXPECT_EQ(f.rootEntries, 224);
  EXPECT_EQ(f.totalSectors16, 2880);
  EXPECT_EQ(f.media, 0xF0);
  EXPECT_EQ(f.sectorsPerFat16, 9);
  EXPECT_EQ(f.sectorsPerTrack, 0x9998);
  EXPECT_EQ(f.heads, 0x9B9A);
  EXPECT_EQ(f.hiddenSectors, 0x9F9E9D9Cu);
  EXPECT_EQ(f.totalSectors32, 0xA3A2A1A0u);
  EXPECT_EQ(f.extended.driveNumber, 0xA4);
  EXPECT_EQ(f.extended.reserved, 0xA5);
  EXPECT_EQ(f.extended.signature, 0xA6);
  EXPECT_EQ(f.extended.serial, 0xAAA9A8A7u);
  EXPECT_EQ(std::string(f.extended.label.begin(), f.extended.label.end()),
            "\xAB\xAC\xAD\xAE\xAF\xB0\xB1\xB2\xB3\xB4\xB5");
  EXPECT_EQ(std::string(f.extended.fsType.begin(), f.extended.fsType.end()),
            "\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD");
  // The record ends before FAT32's extended record: none of it is read.
  EXPECT_FALSE(f.HasFat32Fields());
  EXPECT_EQ(f.fat32Extended.serial, 0u);
}

TEST(DiskReaderTest, BootRecordOfAnInvalidDriveIsFFhAndZeros) {
  RecordingDos dos;
  RawGeometry broken;
  broken.bytesPerSector = 600;
  dos.Mount(1, RawSource(RawVolumeBytes(broken, 10)), 0, 0);
  for (uint8_t drive : {uint8_t{0}, uint8_t{1}, uint8_t{25}}) {
    const BootRecord r = ReadBootRecord(dos, drive);
    EXPECT_EQ(r.bytes[0], 0xFF);
    for (size_t i = 1; i < kBootRecordSize; ++i) ASSERT_EQ(r.bytes[i], 0) << i;
  }
  // Neither read form was called: the record is filled in because the drive is invalid, not
  // because a read failed.
  EXPECT_EQ(dos.oldReads + dos.largeReads, 0);
}

TEST(DiskReaderTest, BootRecordOfAFailedReadHoldsTheErrorCode) {
  RawGeometry g;
  // A source that holds the first fields but not the whole first sector.
  const std::vector<uint8_t> boot = RawBootSector(g);
  DosServices dos;
  dos.Mount(0, RawSource(std::vector<uint8_t>(boot.begin(), boot.begin() + 100)), 0, 0);
  // The 100 bytes are enough for the drive to count as valid, so what fails below is the read of
  // the whole sector. The two versions send it through the old form and the large form.
  ASSERT_NE(GetDriveAllocInfo(dos, 0).sectorsPerCluster, 0xFF);
  for (DosVersion version : {DosVersion{3, 30}, DosVersion{6, 22}}) {
    dos.SetVersion(version);
    const BootRecord r = ReadBootRecord(dos, 0);
    EXPECT_FALSE(r.Fields().StartsWithJump());
    // The error code stands low byte first in the record's first two bytes, with zeros after it,
    // and does not look like a jump.
    EXPECT_EQ(r.bytes[0] | r.bytes[1] << 8, kReadErrorPastEnd);
    for (size_t i = 2; i < kBootRecordSize; ++i) ASSERT_EQ(r.bytes[i], 0) << i;
  }
}

// DOS services that report a sector size smaller than the record and serve such sectors.
class TinySectorDos : public DosServices {
 public:
  DosAllocation GetAllocation(uint8_t) override { return {1, 16, 100}; }
  uint16_t AbsoluteReadLarge(uint8_t, const SectorRequest& request) override {
    if (request.buffer.size() < request.count * 16u) return kReadErrorBadRequest;
    std::fill_n(request.buffer.begin(), request.count * 16u, uint8_t{0xE9});
    return 0;
  }
};

TEST(DiskReaderTest, BootRecordFromSectorsSmallerThanTheRecord) {
  TinySectorDos dos;
  // The one sector fills bytes 0 to 15 with 0xE9; the rest of the record must be zeros and not
  // leftover memory.
  const BootRecord r = ReadBootRecord(dos, 0);
  EXPECT_EQ(r.bytes[0], 0xE9);
  EXPECT_EQ(r.bytes[15], 0xE9);
  EXPECT_EQ(r.bytes[16], 0);
  EXPECT_EQ(r.bytes[61], 0);
}

// Writes the 16-bit fields low byte first, as a boot sector stores them: 40,000 sectors per FAT is
// 0x9C40, giving 0x40 at offset 22 and 0x9C at 23.
BootRecord Geometry(uint16_t bytesPerSector, uint8_t sectorsPerCluster, uint16_t reserved,
                    uint8_t fats, uint16_t rootEntries, uint16_t sectorsPerFat) {
  BootRecord r;
  r.bytes[0] = 0xEB;
  r.bytes[11] = static_cast<uint8_t>(bytesPerSector & 0xFF);
  r.bytes[12] = static_cast<uint8_t>(bytesPerSector >> 8);
  r.bytes[13] = sectorsPerCluster;
  r.bytes[14] = static_cast<uint8_t>(reserved & 0xFF);
  r.bytes[15] = static_cast<uint8_t>(reserved >> 8);
  r.bytes[16] = fats;
  r.bytes[17] = static_cast<uint8_t>(rootEntries & 0xFF);
  r.bytes[18] = static_cast<uint8_t>(rootEntries >> 8);
  r.bytes[22] = static_cast<uint8_t>(sectorsPerFat & 0xFF);
  r.bytes[23] = static_cast<uint8_t>(sectorsPerFat >> 8);
  return r;
}

TEST(DiskReaderTest, ClusterSectorsOfTheBootRecordsGeometry) {
  struct Case {
    const char* name;
    BootRecord boot;
    uint16_t cluster;
    uint32_t sector;
  };
  // The expected sector is reserved + FATs * sectors per FAT + root sectors + (cluster - 2) *
  // sectors per cluster. For the floppy that is 1 + 18 + 14 = 33 at cluster 2. A sector size of 0
  // gives a root of no sectors, so cluster 3 is at 1 + 18 + 1 = 20; a cluster size of 0 puts every
  // cluster at the data start.
  const Case cases[] = {
      {"floppy cluster 2", Geometry(512, 1, 1, 2, 224, 9), 2, 33},
      {"floppy cluster 3", Geometry(512, 1, 1, 2, 224, 9), 3, 34},
      // 17 entries fill one sector and 32 bytes of a second: the data area follows both.
      {"partial last root sector", Geometry(512, 1, 1, 2, 17, 9), 2, 21},
      {"4 sectors per cluster", Geometry(512, 4, 4, 2, 512, 200), 10, 4 + 400 + 32 + 32},
      // 2 * 40000 + 1 = 80001 lies past sector 65,535 and stays there.
      {"data start past 65,535", Geometry(512, 1, 1, 2, 16, 40000), 2, 80001u + 1u},
      {"root of 4,096 entries", Geometry(512, 1, 1, 1, 4096, 1), 2, 2 + 131072u / 512},
      {"root of 65,535 entries", Geometry(512, 1, 1, 1, 65535, 1), 2, 2 + 4096},
      {"32-bit cluster term", Geometry(512, 128, 1, 1, 0, 1), 65535, 2 + 65533u * 128u},
      {"zero sector size", Geometry(0, 1, 1, 2, 224, 9), 3, 20},
      {"zero cluster size", Geometry(512, 0, 1, 2, 224, 9), 300, 33},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GeometryFor(c.boot.Fields(), 100).ClusterSector(c.cluster), c.sector) << c.name;
  }
  EXPECT_EQ(GeometryFor(Geometry(512, 1, 1, 2, 224, 9).Fields(), 100).rootStart, 19);
  EXPECT_EQ(GeometryFor(Geometry(512, 1, 1, 2, 224, 9).Fields(), 100).rootSectors, 14);
  // 17 entries take 544 bytes, which rounds up to two sectors.
  EXPECT_EQ(GeometryFor(Geometry(512, 1, 1, 2, 17, 9).Fields(), 100).rootSectors, 2);
  EXPECT_EQ(GeometryFor(Geometry(0, 1, 1, 2, 224, 9).Fields(), 100).rootSectors, 0);
}

}  // namespace
