/*
 * Builds small GPT disks in memory, damages or edits them, and checks which partitions the reader
 * still finds. GptDisk lays out both copies of the table with correct CRCs. A test then changes
 * bytes in place, reseals the header if the damage has to get past its CRC, and hands the bytes to
 * a MemorySource for reading. Errors and partition lists are compared as whole strings, so new
 * wording in the reader needs the same change here.
 */
#include "image/gpt.h"
#include "image/mbr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/fat_image.h"

namespace {

constexpr uint32_t kSectors = 8192;
constexpr uint32_t kEntries = 128;
// 128 entries of 128 bytes fill 32 sectors: the primary array takes sectors 2 to 33, the backup
// array 8159 to 8190, and the backup header the last sector, 8191.
constexpr uint32_t kEntrySectors = kEntries * 128 / 512;

// EFI System, Basic Data and Linux filesystem, as stored (the first three fields little-endian).
constexpr std::array<uint8_t, 16> kEfiSystem = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
constexpr std::array<uint8_t, 16> kBasicData = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr std::array<uint8_t, 16> kLinux = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                            0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

// Stores the value least significant byte first, as GPT and MBR fields are; the caller keeps at +
// 4 within the buffer.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A GPT disk laid out by hand: protective MBR, primary header and entries, backup entries and
// header at the end; entries (slot, type, first, last).
class GptDisk {
 public:
  // Slots count from 0 but partition numbers from 1, so slot 3 is listed as @4. Both sector
  // numbers are inclusive.
  struct Entry {
    uint32_t slot;
    std::array<uint8_t, 16> type;
    uint64_t first;
    uint64_t last;
  };
  explicit GptDisk(std::vector<Entry> entries) : bytes_(size_t{kSectors} * 512) {
    // The protective MBR entry: type EEh, starting at sector 1 and covering the other 8191
    // sectors. Without it and the 55AAh mark, sector 0 would not announce a GPT.
    bytes_[446 + 4] = 0xEE;
    Put32(bytes_, 446 + 8, 1);
    Put32(bytes_, 446 + 12, kSectors - 1);
    bytes_[510] = 0x55;
    bytes_[511] = 0xAA;
    // Zero-filled, so a slot that no entry names keeps an all-zero type, which GPT defines as
    // unused. Slots must be below 128; nothing here checks them.
    std::vector<uint8_t> array(kEntries * 128);
    for (const Entry& e : entries) {
      const size_t at = static_cast<size_t>(e.slot) * 128;
      std::copy(e.type.begin(), e.type.end(), array.begin() + static_cast<ptrdiff_t>(at));
      array[at + 16] = static_cast<uint8_t>(e.slot + 1);  // a unique GUID of sorts
      Put64(array, at + 32, e.first);
      Put64(array, at + 40, e.last);
    }
    // The same array goes into both copies. Each header names the other's sector as its alternate;
    // the primary's entries follow its header and the backup's come just before theirs.
    WriteCopy(1, kSectors - 1, 2, array);
    WriteCopy(kSectors - 1, 1, kSectors - 1 - kEntrySectors, array);
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

  // Rewrites a header after a field changed, with a correct CRC.
  void Reseal(uint64_t lba) {
    // The CRC covers the 92 header bytes with the CRC field itself taken as zero, so it is worked
    // out on a copy and only the result goes into the disk.
    std::vector<uint8_t> header(bytes_.begin() + static_cast<ptrdiff_t>(lba * 512),
                                bytes_.begin() + static_cast<ptrdiff_t>(lba * 512 + 92));
    Put32(header, 16, 0);
    Put32(bytes_, lba * 512 + 16, GptCrc32(header));
  }

 private:
  // Entries go in first and the header is sealed last, because the header's CRC also covers the
  // array's CRC at offset 88; a field set after Reseal would make the copy invalid.
  void WriteCopy(uint64_t lba, uint64_t alternate, uint64_t entriesLba,
                 const std::vector<uint8_t>& array) {
    std::copy(array.begin(), array.end(),
              bytes_.begin() + static_cast<ptrdiff_t>(entriesLba * 512));
    const size_t at = lba * 512;
    std::memcpy(bytes_.data() + at, "EFI PART", 8);
    Put32(bytes_, at + 8, 0x00010000);
    Put32(bytes_, at + 12, 92);
    Put64(bytes_, at + 24, lba);
    Put64(bytes_, at + 32, alternate);
    // Usable sectors run from 34, just after the primary array, to 8192 - 34 = 8158, just before
    // the backup array.
    Put64(bytes_, at + 40, 34);
    Put64(bytes_, at + 48, kSectors - 34);
    Put64(bytes_, at + 72, entriesLba);
    Put32(bytes_, at + 80, kEntries);
    Put32(bytes_, at + 84, 128);
    Put32(bytes_, at + 88, GptCrc32(array));
    Reseal(lba);
  }

  std::vector<uint8_t> bytes_;
};

// Slot 2 stays empty, so a reader that counted the used entries instead of going by their place
// would call the last one @3 and fail.
GptDisk ThreePartitions() {
  return GptDisk({{0, kEfiSystem, 64, 2943}, {1, kLinux, 3000, 3999}, {3, kBasicData, 4096, 6975}});
}

TEST(GptTest, Crc32IsTheUsualOne) {
  const std::string check = "123456789";
  // The standard check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(GptCrc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
  EXPECT_EQ(GptCrc32({}), 0u);
}

TEST(GptTest, EntriesAreNumberedByTheirPlace) {
  MemorySource source(ThreePartitions().Bytes());
  PartitionTable table;
  std::string error;
  ASSERT_TRUE(ReadPartitions(source, &table, &error)) << error;
  EXPECT_EQ(table.kind, TableKind::Gpt);
  EXPECT_EQ(ListPartitions(table), "@1 EFI System, @2 Linux filesystem, @4 Basic Data");
  ASSERT_EQ(table.partitions.size(), 3u);
  EXPECT_TRUE(table.partitions[0].fat);
  EXPECT_FALSE(table.partitions[1].fat);
  EXPECT_TRUE(table.partitions[2].fat);
  EXPECT_EQ(table.partitions[2].offset, 4096u * 512);
  // The last sector belongs to the partition: 6975 - 4096 + 1 = 2880 sectors.
  EXPECT_EQ(table.partitions[2].length, 2880u * 512);
  VolumeExtent extent;
  // Number 0 asks for the first FAT partition, here @1; other numbers ask for that very partition,
  // so 3, the empty slot, is refused.
  ASSERT_TRUE(LocateVolume(source, 0, &extent, &error)) << error;
  EXPECT_EQ(extent.offset, 64u * 512);
  ASSERT_TRUE(LocateVolume(source, 4, &extent, &error)) << error;
  EXPECT_EQ(extent.offset, 4096u * 512);
  EXPECT_FALSE(LocateVolume(source, 3, &extent, &error));
  EXPECT_EQ(error,
            "no partition @3 in the partition table (@1 EFI System, @2 Linux filesystem, "
            "@4 Basic Data)");
}

TEST(GptTest, DamagedPrimaryGivesWayToTheBackup) {
  struct Case {
    const char* name;
    std::vector<size_t> offsets;  // bytes to flip
    bool readable;
  };
  const size_t backupHeader = size_t{kSectors - 1} * 512;
  const size_t backupEntries = size_t{kSectors - 1 - kEntrySectors} * 512;
  // Offset 40 of a header is a field only the CRC guards, and offset 33 of an array lies in slot
  // 0's first sector. A copy counts only as a whole: in the case of primary header and backup
  // entries, the intact primary array and backup header do not make up a table between them.
  const Case cases[] = {
      {"primary header", {512 + 40}, true},
      {"primary signature", {512}, true},
      {"primary entries", {2 * 512 + 33}, true},
      {"backup header only", {backupHeader + 40}, true},
      {"both headers", {512 + 40, backupHeader + 40}, false},
      {"primary header and backup entries", {512 + 40, backupEntries + 33}, false},
      {"both entry arrays", {2 * 512 + 33, backupEntries + 33}, false},
  };
  for (const Case& c : cases) {
    GptDisk disk = ThreePartitions();
    // XOR with a nonzero value changes the byte whatever it held.
    for (const size_t at : c.offsets) disk.Bytes()[at] ^= 0x5A;
    MemorySource source(disk.Bytes());
    PartitionTable table;
    std::string error;
    EXPECT_EQ(ReadPartitions(source, &table, &error), c.readable) << c.name;
    if (c.readable) {
      EXPECT_EQ(ListPartitions(table), "@1 EFI System, @2 Linux filesystem, @4 Basic Data")
          << c.name;
    } else {
      EXPECT_EQ(error, "its primary and backup copies are both damaged") << c.name;
    }
  }
}

TEST(GptTest, HeadersThatAskTooMuchAreDamaged) {
  // A sealed header whose entry array would be 64 MiB: refused without reading it, and the
  // backup read instead.
  GptDisk disk = ThreePartitions();
  // 1 << 19 entries of 128 bytes make the 64 MiB, on a disk of 4 MiB. Resealing keeps the header's
  // CRC right, so that CRC cannot be what turns the header down.
  Put32(disk.Bytes(), 512 + 80, 1u << 19);
  disk.Reseal(1);
  MemorySource source(disk.Bytes());
  PartitionTable table;
  std::string error;
  ASSERT_TRUE(ReadPartitions(source, &table, &error)) << error;
  EXPECT_EQ(table.partitions.size(), 3u);

  // An entry whose last sector comes before its first is left out.
  GptDisk backwards({{0, kBasicData, 500, 100}, {1, kBasicData, 64, 2943}});
  MemorySource second(backwards.Bytes());
  ASSERT_TRUE(ReadPartitions(second, &table, &error)) << error;
  // The entry left out still uses up its number: the good one stays @2.
  EXPECT_EQ(ListPartitions(table), "@2 Basic Data");
}

TEST(GptTest, TypeNames) {
  // Before each call the flag holds the opposite of the expected answer, so a call that left it
  // unset would fail.
  bool fat = true;
  EXPECT_EQ(GptTypeName(kLinux, &fat), "Linux filesystem");
  EXPECT_FALSE(fat);
  EXPECT_EQ(GptTypeName(kEfiSystem, &fat), "EFI System");
  EXPECT_TRUE(fat);
  std::array<uint8_t, 16> other{};
  // The first and last bytes show the mixed byte order: byte 0 ends the first, little-endian
  // group, while byte 15 is printed last, as stored.
  other[0] = 0x01;
  other[15] = 0xFF;
  EXPECT_EQ(GptTypeName(other, &fat), "type 00000001-0000-0000-0000-0000000000FF");
  EXPECT_FALSE(fat);
}

}  // namespace

namespace {

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before its shift; as an int, a value of 80h or more would be shifted
  // into the sign bit.
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// Random damage to the primary header and its entries, resealed with correct CRCs so that the
// damage gets past the checks: whatever the fields say, the reading ends, stays in its buffers
// (the sanitizer build watches) and gives partitions that lie in the disk's sector range.
TEST(GptTest, SealedNonsenseIsReadSafely) {
  // A xorshift generator with a fixed, nonzero seed: every run damages the same bytes, so the
  // round number in a failure is enough to reproduce it.
  uint32_t state = 2463534242u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int round = 0; round < 1000; ++round) {
    GptDisk disk = ThreePartitions();
    std::vector<uint8_t>& bytes = disk.Bytes();
    const int flips = 1 + static_cast<int>(next() % 6);
    for (int i = 0; i < flips; ++i) {
      // Hits either header bytes 8 to 91, sparing the signature, or the first four entries.
      const size_t at = next() % 2 == 0 ? 512 + 8 + next() % 84 : 2 * 512 + next() % (4 * 128);
      bytes[at] = static_cast<uint8_t>(next());
    }
    // Seal the entry array the header now names, when it lies within the disk, then the header.
    const uint64_t entriesLba = Get32(bytes, 512 + 72);
    // Multiplied in 64 bits, since damaged count and size fields could overflow 32.
    const uint64_t arrayBytes = uint64_t{Get32(bytes, 512 + 80)} * Get32(bytes, 512 + 84);
    // Only the low half of the entries' sector number was read, so the high half must be zero for
    // it to be the whole number.
    if (Get32(bytes, 512 + 76) == 0 && arrayBytes <= (1u << 20) &&
        entriesLba * 512 + arrayBytes <= bytes.size()) {
      const std::span<const uint8_t> array(bytes.data() + entriesLba * 512, arrayBytes);
      Put32(bytes, 512 + 88, GptCrc32(array));
    }
    // The header size may itself be damaged, so the seal covers the length the header now gives,
    // where Reseal would take a fixed 92.
    if (Get32(bytes, 512 + 12) >= 92 && Get32(bytes, 512 + 12) <= 512) {
      std::vector<uint8_t> header(bytes.begin() + 512,
                                  bytes.begin() + 512 + Get32(bytes, 512 + 12));
      Put32(header, 16, 0);
      Put32(bytes, 512 + 16, GptCrc32(header));
    }
    MemorySource source(bytes);
    PartitionTable table;
    std::string error;
    // Refusing the disk is a fair answer; only what is accepted gets checked.
    if (!ReadPartitions(source, &table, &error)) continue;
    for (const Partition& partition : table.partitions) {
      EXPECT_GE(partition.number, 1) << round;
      EXPECT_GT(partition.length, 0u) << round;
      VolumeExtent extent;
      std::string reason;
      // Each look-up reads the table again: a few suffice.
      if (partition.number <= 8 && LocateVolume(source, partition.number, &extent, &reason)) {
        EXPECT_LE(extent.offset + extent.length, bytes.size()) << round;
      }
    }
  }
}

}  // namespace
