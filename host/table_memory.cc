#include "host/table_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// The size of a transparent huge page on x86-64 and arm64; blocks below it gain nothing.
constexpr size_t kHugePageBytes = size_t{2} << 20;

// The sanitizers watch only what comes through operator new, so their builds take every table
// from there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFromSystem = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFromSystem = false;
#else
constexpr bool kFromSystem = true;
#endif
#else
constexpr bool kFromSystem = true;
#endif

bool FromSystem(size_t bytes) {
  return kFromSystem && bytes >= kHugePageBytes;
}

// Zeroed blocks from this size up come from the system: below it a page or two of the heap
// costs no more.
constexpr size_t kZeroedFromSystemBytes = size_t{64} << 10;

bool ZeroedFromSystem(size_t bytes) {
  return kFromSystem && bytes >= kZeroedFromSystemBytes;
}

// Out of memory as operator new reports it: the program's handler, or std::bad_alloc.
void OutOfMemory() {
  const std::new_handler handler = std::get_new_handler();
  if (handler == nullptr) throw std::bad_alloc();
  handler();
}

// A mapping of `bytes` rounded up to whole huge pages, and one huge page more so that the start
// can be moved to a huge-page boundary; what lies before the start is given back at once.
size_t MappedBytes(size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

void* AllocateTableMemory(size_t bytes) {
  if (!FromSystem(bytes)) return ::operator new(bytes);
  const size_t mapped = MappedBytes(bytes);
  if (mapped + kHugePageBytes < mapped) throw std::bad_alloc();
  void* memory = MAP_FAILED;
  while ((memory = mmap(nullptr, mapped + kHugePageBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) == MAP_FAILED)
    OutOfMemory();
  const auto at = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t aligned = (at + kHugePageBytes - 1) & ~uintptr_t{kHugePageBytes - 1};
  if (aligned != at) munmap(memory, aligned - at);
  const size_t after = kHugePageBytes - (aligned - at);
  if (after != 0) munmap(reinterpret_cast<void*>(aligned + mapped), after);
  // Advice only: without huge pages the memory is the same, its first touch slower.
  (void)madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeTableMemory(void* memory, size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (!FromSystem(bytes)) {
    ::operator delete(memory);
    return;
  }
  munmap(memory, MappedBytes(bytes));
}

void PopulateTableMemory(void* memory, size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<uintptr_t>(memory);
  // Whole pages only: the ends may be shared with memory that is not the table's.
  const uintptr_t first = (at + page - 1) & ~(page - 1);
  const uintptr_t end = (at + bytes) & ~(page - 1);
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)memory;
  (void)bytes;
#endif
}

void* AllocateZeroedMemory(size_t bytes) {
  void* memory = nullptr;
  if (!ZeroedFromSystem(bytes)) {
    while ((memory = std::calloc(bytes == 0 ? 1 : bytes, 1)) == nullptr) OutOfMemory();
    return memory;
  }
  while ((memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                        0)) == MAP_FAILED)
    OutOfMemory();
  return memory;
}

void FreeZeroedMemory(void* memory, size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (!ZeroedFromSystem(bytes)) {
    std::free(memory);
    return;
  }
  munmap(memory, bytes);
}
