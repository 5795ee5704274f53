/*
 * Checks the probes that tell what a stretch of a disk image holds: another file system's
 * signature, exFAT, no sign of a FAT volume, or nothing but zeros. Each test builds its images in
 * memory, wraps them in a source and runs a table of cases through one or two probes. Apart from
 * the zero check, the probes take an extent of offset and length, so cases that shift a volume
 * within its image show that offsets count from the volume's start. The last test swaps in a
 * source that records its reads, since the answer alone cannot show how much was read.
 */
#include "image/volume_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_image.h"

namespace {

// The bytes must fit: at plus their count may not exceed size, as the copy does not grow the
// image.
std::vector<uint8_t> With(size_t size, size_t at, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> image(size, 0);
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<ptrdiff_t>(at));
  return image;
}

// Copying stops at the first zero byte and leaves out the terminator, so a signature passed here
// cannot contain a zero.
std::vector<uint8_t> Text(const char* text) {
  return std::vector<uint8_t>(text, text + std::strlen(text));
}

// An ext superblock's magic and feature words (compat, incompat, ro_compat).
std::vector<uint8_t> ExtSuperblock(uint32_t compat, uint32_t incompat, uint32_t roCompat) {
  std::vector<uint8_t> image(65536, 0);
  image[1024 + 56] = 0x53;
  image[1024 + 57] = 0xEF;
  // Each word is stored low byte first: 0x2C2 becomes C2 02 00 00.
  for (int i = 0; i < 4; ++i) {
    image[1024 + 92 + static_cast<size_t>(i)] = static_cast<uint8_t>(compat >> (8 * i));
    image[1024 + 96 + static_cast<size_t>(i)] = static_cast<uint8_t>(incompat >> (8 * i));
    image[1024 + 100 + static_cast<size_t>(i)] = static_cast<uint8_t>(roCompat >> (8 * i));
  }
  return image;
}

TEST(VolumeProbeTest, OtherFileSystemsAreNamed) {
  const std::string reads = " (zirore reads FAT12, FAT16, FAT32 and exFAT)";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string says;
  };
  // The exFAT and ISO literals are split because a hex escape takes in every hex digit after it:
  // the E of EXFAT or the C of CD001 would join the escape. exFAT expects an empty text here, as
  // it is not foreign, and is told by the second probe instead. The last ext4 row differs from
  // ext3 only in its ro_compat word, so that word alone must decide.
  const Case cases[] = {
      {"exFAT",
       With(4096, 0,
            Text("\xEB\x76\x90"
                 "EXFAT   ")),
       ""},
      {"NTFS", With(4096, 0, Text("\xEB\x52\x90NTFS    ")), "an NTFS volume" + reads},
      {"ext2", ExtSuperblock(0, 0x2, 0), "an ext2 volume" + reads},
      {"ext3", ExtSuperblock(0x4, 0x2, 0), "an ext3 volume" + reads},
      {"ext4", ExtSuperblock(0x4, 0x2C2, 0x7B), "an ext4 volume" + reads},
      {"ext4 by its checksums alone", ExtSuperblock(0x4, 0x2, 0x400), "an ext4 volume" + reads},
      {"ISO 9660",
       With(40000, 32768,
            Text("\x01"
                 "CD001\x01")),
       "an ISO 9660 volume" + reads},
      {"FAT12", FatImage().Bytes(), ""},
      {"FAT16", FatImage::WithClusters(5000).Bytes(), ""},
      {"zeros", std::vector<uint8_t>(100000, 0), ""},
      {"too short for any signature", std::vector<uint8_t>(10, 0xFF), ""},
  };
  for (const Case& c : cases) {
    MemorySource source(c.bytes);
    EXPECT_EQ(ForeignVolume(source, {0, c.bytes.size()}), c.says) << c.name;
    // The row's name sets the expected answer, so renaming the exFAT row would break this check.
    EXPECT_EQ(HoldsExfat(source, {0, c.bytes.size()}), std::string(c.name) == "exFAT") << c.name;
  }
  // The volume's extent is what is looked at: an NTFS signature past its end is not seen.
  std::vector<uint8_t> shifted(8192, 0);
  // The three bytes before the name stay zero, so the name has to be enough without a jump.
  std::memcpy(shifted.data() + 4096 + 3, "NTFS    ", 8);
  MemorySource source(shifted);
  EXPECT_EQ(ForeignVolume(source, {4096, 4096}), "an NTFS volume" + reads);
  EXPECT_EQ(ForeignVolume(source, {0, 4096}), "");
}

// Data that shows nothing of a boot sector is no volume; a boot sector damaged in its jump or
// in its parameter block is still one, which the program itself finds unusable.
TEST(VolumeProbeTest, NoVolumeIsWhatShowsNeitherAJumpNorAUsableLayout) {
  // The image is taken by value, so floppy and noise stay unchanged for the other rows.
  auto edited = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
    return bytes;
  };
  std::vector<uint8_t> noise(65536);
  uint32_t seed = 7;
  for (uint8_t& byte : noise) {
    seed = seed * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after short cycles; the
    // fixed seed gives the same noise on every run.
    byte = static_cast<uint8_t>(seed >> 24);
  }
  // Keeps the noise from starting with a jump by chance.
  noise[0] = 0x00;
  const std::vector<uint8_t> floppy = FatImage().Bytes();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool noVolume;
  };
  // Either sign is enough to count as a volume, so only rows lacking both expect true. Offset 11
  // holds the two-byte sector size, and zeroing it makes the layout unusable.
  const Case cases[] = {
      {"FAT12", floppy, false},
      {"FAT16", FatImage::WithClusters(5000).Bytes(), false},
      {"FAT32", Fat32Image(70000).Bytes(), false},
      {"no jump, a usable layout", edited(floppy, 0, {0x00}), false},
      {"a jump, sector size 0", edited(floppy, 11, {0, 0}), false},
      {"a jump before noise", edited(noise, 0, {0xE9}), false},
      {"a jump, cut in the parameter block",
       std::vector<uint8_t>(floppy.begin(), floppy.begin() + 20), false},
      {"noise", noise, true},
      {"no jump, sector size 0", edited(edited(floppy, 0, {0x00}), 11, {0, 0}), true},
      {"zeros", std::vector<uint8_t>(4096, 0), true},
      {"ten bytes", std::vector<uint8_t>(10, 0xFF), true},
  };
  for (const Case& c : cases) {
    MemorySource source(c.bytes);
    EXPECT_EQ(ShowsNoFatVolume(source, {0, c.bytes.size()}), c.noVolume) << c.name;
  }
  // The volume's own start is looked at, and nothing is found where nothing can be read.
  std::vector<uint8_t> shifted(4096, 0);
  shifted.insert(shifted.end(), floppy.begin(), floppy.end());
  MemorySource source(shifted);
  EXPECT_FALSE(ShowsNoFatVolume(source, {4096, floppy.size()}));
  EXPECT_TRUE(ShowsNoFatVolume(source, {0, shifted.size()}));
  // This extent starts 512 bytes past the end. False therefore does not prove that a volume is
  // there, only that its absence was not shown.
  EXPECT_FALSE(ShowsNoFatVolume(source, {shifted.size() + 512, 512}));
  EXPECT_FALSE(ShowsNoFatVolume(source, {0, 0}));
}

TEST(VolumeProbeTest, AllZerosLooksNoFurtherThanItsLimit) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t limit;
    bool zeros;
  };
  // True needs the source to end within the limit as well as hold only zeros: 200000 zeros with a
  // limit of 65536 give false. The size 70001 is 136 sectors and 369 bytes, so the last piece is a
  // partial sector.
  const Case cases[] = {
      {"empty", {}, 1024, true},
      {"zeros", std::vector<uint8_t>(200000, 0), 1 << 20, true},
      {"a last byte", With(200000, 199999, {1}), 1 << 20, false},
      {"zeros beyond the limit", std::vector<uint8_t>(200000, 0), 65536, false},
      {"a byte in the first sector", With(200000, 7, {1}), 1 << 20, false},
      {"a byte at the limit's last", With(200000, 99999, {1}), 100000, false},
      {"zeros to the limit, then a byte", With(200000, 100000, {1}), 100000, false},
      {"zeros to an odd end", std::vector<uint8_t>(70001, 0), 1 << 20, true},
  };
  for (const Case& c : cases) {
    MemorySource source(c.bytes);
    EXPECT_EQ(AllZeros(source, c.limit), c.zeros) << c.name;
  }
}

// A source that remembers how far into it was read.
class FurthestRead : public MemorySource {
 public:
  using MemorySource::MemorySource;
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    // Noted before the read is tried, so a request that fails or runs past the end counts too.
    furthest = std::max<uint64_t>(furthest, offset + buffer.size());
    return MemorySource::ReadAt(offset, buffer);
  }
  // One past the last byte asked for: reading just the first sector gives 512.
  uint64_t furthest = 0;
};

// A volume is told from a zeroed file by its first sector, and no byte past the limit is read.
TEST(VolumeProbeTest, AllZerosReadsNoMoreThanItMust) {
  FurthestRead volume(FatImage::WithClusters(5000).Bytes());
  EXPECT_FALSE(AllZeros(volume, 1 << 20));
  EXPECT_EQ(volume.furthest, 512u);
  for (const uint64_t limit : {uint64_t{1000}, uint64_t{65536}, uint64_t{100000}}) {
    // A new source for each limit starts the record at 0 again. The limit of 1000 is no whole
    // number of sectors, so the final read has to be cut to 488 bytes if reads go by sector.
    FurthestRead zeros(std::vector<uint8_t>(300000, 0));
    EXPECT_FALSE(AllZeros(zeros, limit));
    EXPECT_EQ(zeros.furthest, limit) << limit;
  }
}

}  // namespace
