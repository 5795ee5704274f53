#include "fs/cluster_flags.h"

#include <algorithm>

namespace {

constexpr uint64_t kAll = ~uint64_t{0};

size_t WordsFor(size_t count) {
  return (count + ClusterFlags::kWordBits - 1) / ClusterFlags::kWordBits;
}

// The bits of one word from bit `from` up to, not including, bit `to` (1 to 64).
uint64_t BitsOfWord(size_t from, size_t to) {
  const uint64_t upTo = to == ClusterFlags::kWordBits ? kAll : (uint64_t{1} << to) - 1;
  return upTo & (kAll << from);
}

// Calls visit(wordIndex, mask) for the words that [from, to) touches, with the bits of each
// that lie inside it; stops when visit returns false. False when it was stopped.
template <typename Visit>
bool ForEachWordOf(size_t from, size_t to, Visit visit) {
  if (from >= to) return true;
  const size_t first = from / ClusterFlags::kWordBits;
  const size_t last = (to - 1) / ClusterFlags::kWordBits;
  const size_t head = from % ClusterFlags::kWordBits;
  const size_t tail = (to - 1) % ClusterFlags::kWordBits + 1;
  if (first == last) return visit(first, BitsOfWord(head, tail));
  if (!visit(first, BitsOfWord(head, ClusterFlags::kWordBits))) return false;
  for (size_t w = first + 1; w < last; ++w) {
    if (!visit(w, kAll)) return false;
  }
  return visit(last, BitsOfWord(0, tail));
}

}  // namespace

void ClusterFlags::assign(size_t count, bool value) {
  if (value) {
    words_.assign(WordsFor(count), kAll);
  } else {
    // New storage reads as zeros: nothing is written to it.
    WordStore fresh;
    fresh.resize(WordsFor(count));
    words_.swap(fresh);
  }
  size_ = count;
  ClearTail();
}

void ClusterFlags::resize(size_t count, bool value) {
  const size_t old = std::min(size_, count);
  words_.resize(WordsFor(count), 0);
  size_ = count;
  Fill(old, count, value);
  ClearTail();
}

void ClusterFlags::Fill(size_t from, size_t to, bool value) {
  ForEachWordOf(from, to, [&](size_t w, uint64_t mask) {
    words_[w] = value ? words_[w] | mask : words_[w] & ~mask;
    return true;
  });
}

bool ClusterFlags::AllSet(size_t from, size_t to) const {
  return ForEachWordOf(from, to,
                       [&](size_t w, uint64_t mask) { return (words_[w] & mask) == mask; });
}

bool ClusterFlags::NoneSet(size_t from, size_t to) const {
  return ForEachWordOf(from, to, [&](size_t w, uint64_t mask) { return (words_[w] & mask) == 0; });
}

void ClusterFlags::ClearTail() {
  if (size_ % kWordBits != 0) words_.back() &= BitsOfWord(0, size_ % kWordBits);
}
