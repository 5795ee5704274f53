// The reader of a volume in a source: whether it may be read from several threads is the
// source's to say, and a FAT read through it by several threads out of a real file is the FAT
// read by one.

#include "fs/sector_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "fs/allocation_table.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat32_image.h"

namespace {

// A source that keeps to what every source offers: ConcurrentReads is not its own.
class PlainSource : public SectorSource {
 public:
  explicit PlainSource(SectorSource& inner) : inner_(inner) {}
  uint64_t Size() const override { return inner_.Size(); }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override {
    return inner_.ReadAt(offset, buffer);
  }

 private:
  SectorSource& inner_;
};

TEST(VolumeSectorReaderTest, ReadsConcurrentlyWhereItsSourceDoes) {
  ScratchDir dir("reader");
  const std::string path = dir.WriteFile("volume.img", std::vector<uint8_t>(8192, 1));
  std::unique_ptr<FileSource> file = FileSource::Open(path, nullptr);
  ASSERT_NE(file, nullptr);
  MemorySource memory(std::vector<uint8_t>(8192, 2));
  PlainSource plainMemory(memory);
  PlainSource plainFile(*file);

  struct Case {
    const char* what;
    SectorSource& source;
    bool concurrent;
  };
  const Case cases[] = {
      {"bytes in memory", memory, true},
      {"an image file", *file, true},
      {"a source that says nothing", plainMemory, false},
      {"a file behind a source that says nothing", plainFile, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.source.ConcurrentReads(), c.concurrent) << c.what;
    VolumeSectorReader reader(c.source, 512, 4096, 512);
    EXPECT_EQ(reader.ConcurrentReads(), c.concurrent) << c.what;
    // What it says changes nothing of what it reads.
    std::vector<uint8_t> sector(512);
    EXPECT_TRUE(reader.Read(7, 1, sector)) << c.what;
    EXPECT_FALSE(reader.Read(8, 1, sector)) << c.what;
  }
}

// A FAT32 FAT of 16 MiB in an image file (4 M entries, 64 transfers of 256 KiB: enough batches
// that several threads read it), behind a volume offset: read through the file itself, which
// allows threads, and through a source that does not, the tables are the same, and they hold
// the file's words normalised.
TEST(VolumeSectorReaderTest, AFatReadFromAFileByManyThreadsIsTheFatReadByOne) {
  constexpr uint32_t kSectorsPerFat = 32768;
  constexpr uint32_t kReserved = 32;
  constexpr uint64_t kOffset = 3 * 4096;  // the volume's start in the file
  const uint32_t clusters = kSectorsPerFat * 128 - 2 - 7;
  std::vector<uint8_t> bytes(kOffset + uint64_t{kReserved + kSectorsPerFat} * 512);
  std::mt19937 random(5);
  std::vector<uint32_t> words(size_t{kSectorsPerFat} * 128);
  for (size_t i = 0; i < words.size(); ++i) {
    // Every state, and the top four bits set on many.
    const uint32_t pick = random() % 8;
    words[i] = pick == 0   ? 0
               : pick == 1 ? 0xF0000000u | (0x0FFFFFF0u + random() % 16)
                           : static_cast<uint32_t>(random());
    for (size_t b = 0; b < 4; ++b)
      bytes[kOffset + kReserved * 512 + 4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  ScratchDir dir("reader");
  const std::string path = dir.WriteFile("fat32.img", bytes);
  bytes = {};
  std::unique_ptr<FileSource> file = FileSource::Open(path, nullptr);
  ASSERT_NE(file, nullptr);
  PlainSource plain(*file);

  const Geometry g = Fat32Geometry(512, kReserved, kSectorsPerFat, clusters);

  VolumeSectorReader threadedReader(*file, kOffset, 0, 512);
  VolumeSectorReader oneReader(plain, kOffset, 0, 512);
  ASSERT_TRUE(threadedReader.ConcurrentReads());
  ASSERT_FALSE(oneReader.ConcurrentReads());
  AllocationTable threaded;
  AllocationTable one;
  ASSERT_TRUE(threaded.Load(threadedReader, g));
  ASSERT_TRUE(one.Load(oneReader, g));

  const size_t size = size_t{clusters} + 2;
  for (const AllocationTable* table : {&threaded, &one}) {
    SCOPED_TRACE(table == &threaded ? "read by several threads" : "read by one thread");
    ASSERT_EQ(table->Entries().size(), size);
    size_t n = 0;
    while (n < size && table->Entries()[n] == (words[n] & 0x0FFFFFFF) &&
           table->WasRead(static_cast<uint32_t>(n)))
      ++n;
    EXPECT_EQ(n, size) << "cluster " << n;
  }
  EXPECT_TRUE(std::equal(threaded.Entries().begin(), threaded.Entries().end(),
                         one.Entries().begin(), one.Entries().end()));
  EXPECT_TRUE(std::equal(threaded.RunStates().begin(), threaded.RunStates().end(),
                         one.RunStates().begin(), one.RunStates().end()));
  ASSERT_EQ(threaded.RunStates().size(), (size + 63) / 64);
}

// A sparse image's holes are passed over in whole sectors of the volume, which starts inside
// the file; past the last data only holes follow; a source that knows of no holes moves nothing.
TEST(VolumeSectorReaderTest, NextDataPassesOverTheHolesOfASparseFile) {
  ScratchDir dir("reader_holes");
  const std::string path = (dir.Path() / "sparse.img").string();
  constexpr uint64_t kData = 4 << 20, kVolume = 1 << 20;
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(kData));
    out << std::string(4096, 'x');
  }
  std::filesystem::resize_file(path, 8 << 20);
  std::unique_ptr<FileSource> file = FileSource::Open(path, nullptr);
  ASSERT_NE(file, nullptr);
  uint64_t probe = 0;
  if (!file->NextData(&probe) || probe != kData)
    GTEST_SKIP() << "the file system under " << path << " tells no holes";
  VolumeSectorReader reader(*file, kVolume, 0, 512);
  uint32_t sector = 0;
  EXPECT_TRUE(reader.NextData(&sector));
  EXPECT_EQ(sector, (kData - kVolume) / 512);
  sector = static_cast<uint32_t>((kData - kVolume) / 512) + 3;  // inside the data: stays
  EXPECT_TRUE(reader.NextData(&sector));
  EXPECT_EQ(sector, (kData - kVolume) / 512 + 3);
  sector = static_cast<uint32_t>((kData + 4096 - kVolume) / 512);
  EXPECT_FALSE(reader.NextData(&sector));
  PlainSource plain(*file);
  VolumeSectorReader unknowing(plain, kVolume, 0, 512);
  sector = 5;
  EXPECT_TRUE(unknowing.NextData(&sector));
  EXPECT_EQ(sector, 5u);
}

}  // namespace
