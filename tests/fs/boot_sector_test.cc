#include "fs/boot_sector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A sector whose byte i is i + 1, so that every field shows the offset it was read from.
std::vector<uint8_t> CountingSector() {
  std::vector<uint8_t> bytes(512);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  return bytes;
}

TEST(BootSectorTest, Fat32FieldsAndBothExtendedRecordsAtTheirOffsets) {
  const BootSector b = ReadBootSector(CountingSector());
  EXPECT_EQ(b.length, kBootSectorFieldBytes);
  EXPECT_TRUE(b.HasFat32Fields());
  EXPECT_EQ(b.sectorsPerFat32, 0x28272625u);
  EXPECT_EQ(b.extFlags, 0x2A29);
  EXPECT_EQ(b.fsVersion, 0x2C2B);
  EXPECT_EQ(b.rootCluster, 0x302F2E2Du);
  EXPECT_EQ(b.fsInfoSector, 0x3231);
  EXPECT_EQ(b.backupBootSector, 0x3433);
  EXPECT_EQ(b.extended.driveNumber, 37);
  EXPECT_EQ(b.extended.serial, 0x2B2A2928u);
  EXPECT_EQ(b.fat32Extended.driveNumber, 65);
  EXPECT_EQ(b.fat32Extended.reserved, 66);
  EXPECT_EQ(b.fat32Extended.signature, 67);
  EXPECT_EQ(b.fat32Extended.serial, 0x47464544u);
  EXPECT_EQ(b.fat32Extended.label.front(), 72);
  EXPECT_EQ(b.fat32Extended.label.back(), 82);
  EXPECT_EQ(b.fat32Extended.fsType.front(), 83);
  EXPECT_EQ(b.fat32Extended.fsType.back(), 90);
  EXPECT_EQ(&b.ExtendedFor(FatType::Fat32), &b.fat32Extended);
  EXPECT_EQ(&b.ExtendedFor(FatType::Fat16), &b.extended);
}

TEST(BootSectorTest, FieldsPastAShortSectorAreZero) {
  const std::vector<uint8_t> bytes = CountingSector();
  // 47 bytes: the backup sector number is cut, so there is no FAT32 layout to decide on.
  const BootSector b = ReadBootSector(std::span(bytes).first(47));
  EXPECT_EQ(b.length, 47u);
  EXPECT_TRUE(b.HasParameters());
  EXPECT_FALSE(b.IsFat32Layout());
  EXPECT_EQ(b.rootCluster, 0x002F2E2Du);
  EXPECT_EQ(b.fsInfoSector, 0);
  EXPECT_EQ(b.fat32Extended.serial, 0u);
  const BootSector none = ReadBootSector({});
  EXPECT_FALSE(none.HasParameters());
  EXPECT_FALSE(none.StartsWithJump());
}

TEST(BootSectorTest, Fat32LayoutAndTotalSectorsAsDecided) {
  std::vector<uint8_t> bytes(512, 0);
  bytes[0] = 0xEB;
  bytes[19] = 0x10;  // 16-bit total
  bytes[32] = 0x20;  // 32-bit total
  bytes[36] = 1;     // 32-bit FAT size
  BootSector b = ReadBootSector(bytes);
  EXPECT_TRUE(b.StartsWithJump());
  EXPECT_TRUE(b.IsFat32Layout());
  EXPECT_EQ(b.TotalSectors(), 0x10u);
  bytes[19] = 0;
  bytes[22] = 1;  // a 16-bit FAT size makes it FAT12/FAT16
  b = ReadBootSector(bytes);
  EXPECT_FALSE(b.IsFat32Layout());
  EXPECT_EQ(b.TotalSectors(), 0x20u);
}

}  // namespace
