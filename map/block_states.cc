#include "map/block_states.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>

namespace {

constexpr uint8_t BitOf(ClusterState state) {
  return static_cast<uint8_t>(1u << static_cast<unsigned>(state));
}

constexpr size_t kWordBits = ClusterFlags::kWordBits;
static_assert(AllocationTable::kRunEntries == kWordBits);

// The entries and the shown flags that the blocks are worked out from.
struct ShownTable {
  const AllocationTable& table;
  const ClusterFlags& shown;
};

// The state bits of the clusters of one word of shown flags (64 clusters from a multiple of
// 64) at a time, 0 for those not shown and from `end` on: a block of fewer clusters than a
// word takes an OR of its clusters' bits. Filling a word is one pass that the compiler makes
// into vector instructions.
class WordStates {
 public:
  // Clusters below `end` are drawn; the table holds them. With `useRuns`, the table's run
  // states stand for its entries.
  WordStates(const ShownTable& fat, size_t end, bool useRuns)
      : fat_(fat), end_(end), useRuns_(useRuns) {}

  // The states of the kSize clusters from `first`, a multiple of kSize, below `end`.
  template <uint32_t kSize>
  uint8_t OfBlock(size_t first) {
    const size_t w = first / kWordBits;
    if (w != word_) Fill(w);
    uint8_t states = 0;
    for (size_t c = first % kWordBits; c < first % kWordBits + kSize; ++c) states |= bits_[c];
    return states;
  }

  // The states of clusters [first, last), which lie in one word, below `end`.
  uint8_t Of(size_t first, size_t last) {
    const size_t w = first / kWordBits;
    if (w != word_) Fill(w);
    uint8_t states = 0;
    for (size_t c = first % kWordBits, stop = c + (last - first); c < stop; ++c) states |= bits_[c];
    return states;
  }

 private:
  void Fill(size_t w) {
    word_ = w;
    const size_t first = w * kWordBits;
    const size_t count = std::min(kWordBits, end_ - first);
    const uint32_t* entries = fat_.table.Entries().data() + first;
    const uint64_t shown = fat_.shown.Words()[w];
    if (shown == 0) {
      // Nothing of the word shown, as after most highlights: no entry to look at.
      std::fill(std::begin(bits_), std::end(bits_), uint8_t{0});
      return;
    }
    const uint8_t run = useRuns_ && count == kWordBits ? fat_.table.RunStates()[w] : 0;
    if (run != 0 && (run & (run - 1)) == 0) {
      // A run of one state (a stretch of free clusters, the middle of a file): each of its
      // clusters is in it, and no entry needs reading.
      std::fill(std::begin(bits_), std::end(bits_), run);
    } else if (count == kWordBits) {
      for (size_t i = 0; i < kWordBits; ++i) bits_[i] = StateBitOfValue(entries[i]);
    } else {
      for (size_t i = 0; i < kWordBits; ++i) bits_[i] = i < count ? StateBitOfValue(entries[i]) : 0;
    }
    if (shown != ~uint64_t{0}) {
      for (size_t i = 0; i < kWordBits; ++i)
        bits_[i] &= static_cast<uint8_t>(0u - static_cast<uint32_t>(shown >> i & 1));
    }
    // Clusters 0 and 1 are reserved whatever their entries hold.
    for (size_t c = first; c < 2 && c < first + count; ++c)
      bits_[c] = (shown >> c & 1) != 0 ? BitOf(ClusterState::Reserved) : 0;
  }

  const ShownTable fat_;
  size_t end_;
  bool useRuns_;
  size_t word_ = SIZE_MAX;
  uint8_t bits_[kWordBits] = {};
};

// The states of the clusters [first, end) of a block of a word or more (blocks start at a
// multiple of their size, so these are whole words but for the table's end). A word of shown
// clusters is one pass over its entries, or, when it is a whole run of the table's run states,
// no pass at all: a volume of 33 million clusters on one screen is drawn without reading its
// FAT again.
uint8_t StatesOfWords(const ShownTable& fat, size_t first, size_t end, bool useRuns,
                      WordStates& partial) {
  const std::span<const uint64_t> words = fat.shown.Words();
  const std::span<const uint32_t> entries = fat.table.Entries();
  uint8_t states = 0;
  for (size_t c = first; c < end;) {
    const size_t w = c / kWordBits;
    const size_t wordEnd = std::min<size_t>(end, (w + 1) * kWordBits);
    if (c % kWordBits == 0 && wordEnd - c == kWordBits && c >= 2 && words[w] == ~uint64_t{0}) {
      states |= useRuns ? fat.table.RunStates()[w] : StatesOfValues(entries.subspan(c, kWordBits));
    } else if (c % kWordBits != 0 || words[w] != 0) {
      states |= partial.Of(c, wordEnd);
    }
    if ((states & BitOf(ClusterState::Bad)) != 0) break;  // nothing tells more
    c = wordEnd;
  }
  return states;
}

// For whole words past cluster 1 that are all shown, [first, end) from a multiple of a word
// to one: the OR of their runs' states, one byte a word, in one tight pass; false otherwise.
// Kept apart from StatesOfWords, so that it is inlined into the block loop.
[[gnu::always_inline]] inline bool StatesOfShownRuns(const ShownTable& fat, size_t first,
                                                     size_t end, uint8_t& states) {
  if (first < kWordBits || first % kWordBits != 0 || end % kWordBits != 0) return false;
  const uint64_t* words = fat.shown.Words().data();
  const uint8_t* runs = fat.table.RunStates().data();
  uint64_t all = ~uint64_t{0};
  uint8_t found = 0;
  for (size_t w = first / kWordBits; w < end / kWordBits; ++w) {
    all &= words[w];
    found |= runs[w];
  }
  states = found;
  return all == ~uint64_t{0};
}

template <typename StatesOf>
void EachBlock(uint32_t first, uint32_t end, uint32_t k, std::span<ClusterState> states,
               StatesOf statesOf) {
  uint32_t at = first;
  for (ClusterState& state : states) {
    if (at >= end) {
      state = ClusterState::NotShown;
      continue;
    }
    const uint32_t blockEnd = end - at > k ? at + k : end;
    state = MostTellingState(statesOf(at, blockEnd));
    at = blockEnd;
  }
}

// Blocks of kSize clusters, a fixed run of a word's state bits each: a function of its own for
// each size, so that each loop is unrolled and kept in registers on its own.
template <uint32_t kSize>
[[gnu::noinline]] void FittedBlocks(const ShownTable& fat, uint32_t first, uint32_t end,
                                    bool useRuns, std::span<ClusterState> states) {
  static_assert(kWordBits % kSize == 0, "a block lies in one word");
  WordStates partial(fat, end, useRuns);
  const size_t whole = std::min<size_t>(states.size(), (end - first) / kSize);
  uint32_t at = first;
  for (size_t b = 0; b < whole; ++b, at += kSize)
    states[b] = MostTellingState(partial.OfBlock<kSize>(at));
  // A short last block, in the same word, and none past the end.
  EachBlock(at, end, kSize, states.subspan(whole),
            [&](uint32_t from, uint32_t to) { return partial.Of(from, to); });
}

// Blocks of any k: those of fewer clusters than a word lie in one, the others are whole words
// but for the table's end. With `shownRuns`, whole words all shown are one pass over their
// runs' states.
[[gnu::noinline]] void GeneralBlocks(const ShownTable& fat, uint32_t first, uint32_t end,
                                     uint32_t k, bool useRuns, bool shownRuns,
                                     std::span<ClusterState> states) {
  WordStates partial(fat, end, useRuns);
  EachBlock(first, end, k, states, [&](uint32_t from, uint32_t to) {
    const bool inOneWord = (from % kWordBits) + (to - from) <= kWordBits;
    if (inOneWord) return partial.Of(from, to);
    uint8_t found = 0;
    if (shownRuns && useRuns && StatesOfShownRuns(fat, from, to, found)) return found;
    return StatesOfWords(fat, from, to, useRuns, partial);
  });
}

}  // namespace

void BlockStates(const AllocationTable& table, const ClusterFlags& shown, uint32_t first,
                 uint32_t end, uint32_t k, std::span<ClusterState> states, BlockLoop loop) {
  const ShownTable fat{table, shown};
  const bool useRuns = !table.RunStates().empty() && shown.size() == table.Entries().size();
  const bool fast = loop == BlockLoop::Fitted;
  switch (fast ? k : 0) {
    case 2:
      return FittedBlocks<2>(fat, first, end, useRuns, states);
    case 4:
      return FittedBlocks<4>(fat, first, end, useRuns, states);
    case 8:
      return FittedBlocks<8>(fat, first, end, useRuns, states);
    case 16:
      return FittedBlocks<16>(fat, first, end, useRuns, states);
    case 32:
      return FittedBlocks<32>(fat, first, end, useRuns, states);
    default:
      return GeneralBlocks(fat, first, end, k, useRuns, fast, states);
  }
}

std::array<uint64_t, 6> ShownStateCounts(const AllocationTable& table, const ClusterFlags& shown) {
  std::array<uint64_t, 6> counts{};
  const std::span<const uint32_t> entries = table.Entries();
  const std::span<const uint8_t> runs = table.RunStates();
  const std::span<const uint64_t> words = shown.Words();
  auto& notShown = counts[static_cast<size_t>(ClusterState::NotShown)];
  for (size_t first = 0; first < entries.size(); first += kWordBits) {
    const size_t w = first / kWordBits;
    const size_t count = std::min(kWordBits, entries.size() - first);
    // Flags past those held are clear.
    const uint64_t bits = w < words.size() ? words[w] : 0;
    const size_t from = std::max<size_t>(first, 2);  // clusters 0 and 1 are not counted
    if (bits == 0) {
      notShown += first + count - from;
      continue;
    }
    const uint8_t run = w < runs.size() && count == kWordBits && first >= 2 ? runs[w] : 0;
    if (bits == ~uint64_t{0} && run != 0 && (run & (run - 1)) == 0) {
      // A whole run of one state, all shown: no entry needs reading.
      counts[static_cast<size_t>(std::countr_zero(run))] += kWordBits;
      continue;
    }
    for (size_t c = from; c < first + count; ++c) {
      const bool isShown = (bits >> (c % kWordBits) & 1) != 0;
      ++counts[static_cast<size_t>(isShown ? StateOfValue(entries[c]) : ClusterState::NotShown)];
    }
  }
  return counts;
}
