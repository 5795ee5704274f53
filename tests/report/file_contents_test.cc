#include "report/file_contents.h"

#include <gtest/gtest.h>

namespace {

uint32_t Packed(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                unsigned second) {
  return ((year - 1980) << 9 | month << 5 | day) << 16 | (hour << 11 | minute << 5 | second / 2);
}

TEST(ModifiedTime, AnExfatOffsetIsThatInstantAndNoTimeIsNone) {
  StoredTimes exfat;
  exfat.layout = TimeLayout::Exfat;
  exfat.modified = Packed(2024, 6, 1, 14, 0, 0);
  exfat.modified10ms = 150;
  exfat.modifiedUtcOffset = 0x80 | 0x08;  // +02:00
  const std::optional<struct timespec> instant = ModifiedTime(exfat);
  ASSERT_TRUE(instant);
  EXPECT_EQ(instant->tv_sec, 1717243201);  // 2024-06-01T12:00:01Z

  // A last write the C library would have made a date of (month 13, hour 24) is none.
  for (const uint32_t packed : {Packed(2024, 13, 1, 0, 0, 0), Packed(2024, 1, 1, 24, 0, 0),
                                Packed(2023, 2, 29, 0, 0, 0), uint32_t{0}}) {
    StoredTimes fat;
    fat.modified = packed;
    EXPECT_FALSE(ModifiedTime(fat)) << packed;
  }
  StoredTimes fat;
  fat.modified = Packed(2024, 1, 1, 12, 0, 0);
  EXPECT_TRUE(ModifiedTime(fat));
}

}  // namespace
