#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/table_memory.h"

// One flag per cluster number, held in 64-bit words so that runs of clusters are set and tested
// a word at a time: a FAT32 volume has up to 268 million of them, and a map of it looks at runs
// of thousands. It offers the operations of std::vector<bool> that the program uses (size,
// assign, resize, indexing) beside the run operations. Bits past size() stay clear.
class ClusterFlags {
 public:
  // What indexing a flag to change it gives.
  class Reference {
   public:
    Reference& operator=(bool value) {
      if (value) {
        *word_ |= mask_;
      } else {
        *word_ &= ~mask_;
      }
      return *this;
    }
    Reference& operator=(const Reference& other) { return *this = static_cast<bool>(other); }
    operator bool() const { return (*word_ & mask_) != 0; }

   private:
    friend class ClusterFlags;
    Reference(uint64_t* word, uint64_t mask) : word_(word), mask_(mask) {}
    uint64_t* word_;
    uint64_t mask_;
  };

  static constexpr size_t kWordBits = 64;

  ClusterFlags() = default;
  ClusterFlags(size_t count, bool value) { assign(count, value); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // `count` flags, all `value`.
  void assign(size_t count, bool value);
  // `count` flags: those kept as they were, new ones `value`.
  void resize(size_t count, bool value = false);

  bool operator[](size_t index) const {
    return (words_[index / kWordBits] >> (index % kWordBits) & 1) != 0;
  }
  Reference operator[](size_t index) {
    return Reference(&words_[index / kWordBits], uint64_t{1} << (index % kWordBits));
  }

  // Sets flags [from, to) to `value`; to at most size().
  void Fill(size_t from, size_t to, bool value);
  // True when every flag of [from, to) is set (an empty run included); to at most size().
  bool AllSet(size_t from, size_t to) const;
  // True when no flag of [from, to) is set; to at most size().
  bool NoneSet(size_t from, size_t to) const;
  // The flags as words: flag i is bit i % 64 of word i / 64.
  std::span<const uint64_t> Words() const { return words_; }

  bool operator==(const ClusterFlags&) const = default;

 private:
  // Clears the bits of the last word past size().
  void ClearTail();

  // Zeroed storage: a large set assigned clear touches only the pages of the flags it sets.
  using WordStore = std::vector<uint64_t, TableAllocator<uint64_t, true>>;
  WordStore words_;
  size_t size_ = 0;
};
