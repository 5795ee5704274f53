#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

// Storage for the few tables a volume can make large (a FAT32 FAT holds 4 bytes for each of up
// to 268 million clusters), obtained so that filling them costs no more than the bytes written:
// large blocks come straight from the system with transparent huge pages asked for, which takes
// their page faults from one per 4 KiB to one per 2 MiB, and nothing is zeroed first by the
// program.
void* AllocateTableMemory(size_t bytes);
// Returns what AllocateTableMemory(bytes) gave.
void FreeTableMemory(void* memory, size_t bytes) noexcept;
// Faults in the whole pages of [memory, memory + bytes) in one call, before they are filled:
// without huge pages, taking a fault for each 4 KiB inside the copy that fills them costs the
// copy its speed. Advice only: where the system refuses, the pages fault in as they are written.
void PopulateTableMemory(void* memory, size_t bytes) noexcept;

// Storage that reads as zeros and costs nothing until it is written: large blocks come straight
// from the system, without huge pages, so that a set of flags of which only a few are ever set
// (the clusters a walk of the directories took) pays only for the pages it touches.
void* AllocateZeroedMemory(size_t bytes);
// Returns what AllocateZeroedMemory(bytes) gave.
void FreeZeroedMemory(void* memory, size_t bytes) noexcept;

// An allocator over that storage whose elements start default-initialised, not zeroed: a table
// that is about to be filled from the disk is not written twice. Code that grows a vector with
// it must write every element it adds. With kZeroed, the storage is the zeroed kind, and
// elements added by resize() read as zero without being written.
template <typename T, bool kZeroed = false>
class TableAllocator {
  static_assert(std::is_trivially_copyable_v<T>, "tables hold plain values");

 public:
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = TableAllocator<U, kZeroed>;
  };

  TableAllocator() = default;
  template <typename U>
  TableAllocator(const TableAllocator<U, kZeroed>&) noexcept {}

  T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(kZeroed ? AllocateZeroedMemory(count * sizeof(T))
                                   : AllocateTableMemory(count * sizeof(T)));
  }
  void deallocate(T* memory, size_t count) noexcept {
    if (kZeroed) {
      FreeZeroedMemory(memory, count * sizeof(T));
    } else {
      FreeTableMemory(memory, count * sizeof(T));
    }
  }

  // Value-initialisation (resize(n), the zero a vector would write) is left out; explicit
  // values are constructed as usual.
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(static_cast<Args&&>(args)...);
  }

  template <typename U>
  bool operator==(const TableAllocator<U, kZeroed>&) const noexcept {
    return true;
  }
};
