// Table memory, which large tables take from the system with huge pages asked for, against the
// plain heap: the same values through a table's growth, every byte of a block its own, and large
// blocks on a huge page's boundary.

#include "host/table_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

uint32_t Pattern(size_t i) {
  return static_cast<uint32_t>(i * 2654435761u) ^ 0x0FFFFFF7u;
}

// Sizes about the point where blocks start to come from the system: below, at and past one
// huge page, and off whole pages.
const size_t kSizes[] = {0,
                         1,
                         4095,
                         kHugePage / 4 - 1,
                         kHugePage / 4,
                         kHugePage / 4 + 1,
                         3 * kHugePage / 4 + 777,
                         5 * kHugePage / 4 + 3};

TEST(TableMemoryTest, ATableHoldsWhatAVectorOnTheHeapHolds) {
  for (const size_t count : kSizes) {
    SCOPED_TRACE(count);
    std::vector<uint32_t, TableAllocator<uint32_t>> table(count);
    std::vector<uint32_t> plain(count);
    for (size_t i = 0; i < count; ++i) table[i] = plain[i] = Pattern(i);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), plain.begin(), plain.end()));
    // Growing moves the values across from one kind of block to the other.
    for (size_t i = 0; i < count / 3 + 5; ++i) {
      table.push_back(Pattern(count + i));
      plain.push_back(Pattern(count + i));
    }
    EXPECT_TRUE(std::equal(table.begin(), table.end(), plain.begin(), plain.end()));
    table.resize(count / 2);
    plain.resize(count / 2);
    table.shrink_to_fit();
    EXPECT_TRUE(std::equal(table.begin(), table.end(), plain.begin(), plain.end()));
  }
}

TEST(TableMemoryTest, EveryByteOfABlockIsItsOwnAndLargeOnesStartOnAHugePage) {
  for (const size_t count : kSizes) {
    const size_t bytes = count * 4;
    SCOPED_TRACE(bytes);
    auto* block = static_cast<uint8_t*>(AllocateTableMemory(bytes));
    auto* next = static_cast<uint8_t*>(AllocateTableMemory(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, bytes);
    std::memset(next, 0xA5, bytes);
    size_t wrong = 0;
    for (size_t i = 0; i < bytes; ++i) wrong += block[i] != 0x5A;
    EXPECT_EQ(wrong, 0u);
#if !defined(__SANITIZE_ADDRESS__)
    if (bytes >= kHugePage) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugePage, 0u);
    }
#endif
    FreeTableMemory(next, bytes);
    FreeTableMemory(block, bytes);
  }
}

// The whole pages of a block that are resident, as the kernel reports them.
size_t ResidentPages(const uint8_t* block, size_t bytes) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in(bytes / page);
  if (mincore(const_cast<uint8_t*>(block), in.size() * page, in.data()) != 0) return SIZE_MAX;
  return static_cast<size_t>(
      std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

// Whether this kernel takes the advice (5.14 on): older ones refuse it, and then the pages
// are faulted in as they are written, which the test cannot see.
bool KernelPopulates() {
#if defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* scratch = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (scratch == MAP_FAILED) return false;
  const bool taken = madvise(scratch, page, MADV_POPULATE_WRITE) == 0;
  munmap(scratch, page);
  return taken;
#else
  return false;
#endif
}

TEST(TableMemoryTest, PopulatingKeepsWhatIsWrittenAndFaultsInTheWholePages) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const bool populates = KernelPopulates();
  // Ranges within a large block: from its start, off whole pages at both ends, none at all.
  struct Case {
    size_t from, bytes;
  };
  const Case cases[] = {
      {0, 4 * kHugePage}, {123, 3 * kHugePage + 4567}, {page + 1, page - 2}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const size_t bytes = 4 * kHugePage + page;
    auto* block = static_cast<uint8_t*>(AllocateTableMemory(bytes));
    // A written page before and after the range: populating must not change their bytes.
    std::memset(block, 0x3C, page);
    std::memset(block + bytes - page, 0xC3, page);
    PopulateTableMemory(block + c.from, c.bytes);
#if !defined(__SANITIZE_ADDRESS__) && defined(MADV_POPULATE_WRITE)
    const size_t first = (c.from + page - 1) / page * page;
    const size_t end = (c.from + c.bytes) / page * page;
    if (populates && end > first) {
      EXPECT_EQ(ResidentPages(block + first, end - first), (end - first) / page);
    }
#endif
    size_t wrong = 0;
    for (size_t i = 0; i < page; ++i)
      wrong += (block[i] != 0x3C) + (block[bytes - page + i] != 0xC3);
    EXPECT_EQ(wrong, 0u);
    FreeTableMemory(block, bytes);
  }
}

TEST(TableMemoryTest, ZeroedMemoryReadsAsZerosAtEverySize) {
  for (const size_t count : kSizes) {
    const size_t bytes = count * 4 + 64 * 1024;
    SCOPED_TRACE(bytes);
    auto* block = static_cast<uint8_t*>(AllocateZeroedMemory(bytes));
    size_t set = 0;
    for (size_t i = 0; i < bytes; ++i) set += block[i] != 0;
    EXPECT_EQ(set, 0u);
    std::memset(block, 0xFF, bytes);
    FreeZeroedMemory(block, bytes);
  }
}

}  // namespace
