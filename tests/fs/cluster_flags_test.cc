// The flags of clusters in words, against std::vector<bool> doing the same.

#include "fs/cluster_flags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

void ExpectSame(const ClusterFlags& flags, const std::vector<bool>& model) {
  ASSERT_EQ(flags.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(flags[i], model[i]) << i;
  // Bits past the end stay clear, so that equal sets compare equal.
  const size_t words = flags.Words().size();
  ASSERT_EQ(words, (model.size() + 63) / 64);
  if (model.size() % 64 != 0) {
    EXPECT_EQ(flags.Words().back() >> (model.size() % 64), 0u);
  }
}

TEST(ClusterFlagsTest, RunsAreSetAndTestedAsTheBitsOneByOne) {
  struct Run {
    size_t from;
    size_t to;
  };
  // Runs within a word, ending on a word's edge, across one and many words, empty ones.
  const Run runs[] = {{0, 0},   {0, 1},     {3, 17},  {60, 64},   {63, 65},   {64, 128},
                      {5, 300}, {130, 130}, {1, 333}, {128, 333}, {200, 201}, {0, 333}};
  std::mt19937 random(11);
  for (const bool value : {true, false}) {
    ClusterFlags flags(333, !value);
    std::vector<bool> model(333, !value);
    for (const Run& r : runs) {
      SCOPED_TRACE(testing::Message() << r.from << ".." << r.to << " " << value);
      flags.Fill(r.from, r.to, value);
      for (size_t i = r.from; i < r.to; ++i) model[i] = value;
      ExpectSame(flags, model);
      // A run is all set / none set exactly when each of its bits is.
      for (int probe = 0; probe < 20; ++probe) {
        const size_t a = random() % 334;
        const size_t b = a + random() % (334 - a);
        bool all = true;
        bool none = true;
        for (size_t i = a; i < b; ++i) {
          all = all && model[i];
          none = none && !model[i];
        }
        ASSERT_EQ(flags.AllSet(a, b), all) << a << ".." << b;
        ASSERT_EQ(flags.NoneSet(a, b), none) << a << ".." << b;
      }
      // Scatter single bits, through the proxy.
      const size_t at = random() % 333;
      flags[at] = !flags[at];
      model[at] = !model[at];
      ExpectSame(flags, model);
    }
  }
}

TEST(ClusterFlagsTest, ResizeKeepsTheFlagsAndGivesNewOnesTheirValue) {
  struct Case {
    size_t from;
    size_t to;
    bool value;
  };
  const Case cases[] = {{0, 70, true},    {70, 64, true},  {64, 65, true}, {65, 200, false},
                        {200, 130, true}, {130, 3, false}, {3, 0, true}};
  ClusterFlags flags;
  std::vector<bool> model;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    ASSERT_EQ(flags.size(), c.from);
    flags.resize(c.to, c.value);
    model.resize(c.to, c.value);
    ExpectSame(flags, model);
    if (!model.empty()) {
      flags[model.size() / 2] = false;
      model[model.size() / 2] = false;
    }
  }
  EXPECT_TRUE(flags.empty());
  EXPECT_EQ(flags, ClusterFlags());
  // Sets made differently but holding the same flags are equal.
  ClusterFlags a(100, true);
  ClusterFlags b(200, true);
  b.resize(100);
  EXPECT_EQ(a, b);
  b.assign(100, false);
  EXPECT_FALSE(a == b);
}

// Assigning clear gives storage that reads as zeros without writing it: whatever the set held
// before, large (well past the size whose storage comes straight from the system: 64 KiB of
// words) or small, and the set behaves as before on the way on.
TEST(ClusterFlagsTest, AssignedClearAfterHoldingOnesEveryFlagIsClear) {
  constexpr size_t kLarge = size_t{64} << 10 << 3 << 2;  // flags of 256 KiB of words
  struct Case {
    size_t before;  // flags first assigned set
    size_t after;   // then assigned clear
  };
  const Case cases[] = {
      {kLarge, kLarge},
      {kLarge, kLarge - 37},
      {kLarge - 37, kLarge + 64},
      {kLarge, 100},
      {100, kLarge},
      {(64u << 10) * 8, (64u << 10) * 8},
      {100, 100},
      {64, 64},
      {130, 1},
      {1, 0},
      {0, 65},
  };
  std::mt19937 random(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " set, then " << c.after << " clear");
    ClusterFlags flags(c.before, true);
    ASSERT_TRUE(flags.AllSet(0, c.before));
    flags.assign(c.after, false);
    ASSERT_EQ(flags.size(), c.after);
    EXPECT_TRUE(flags.NoneSet(0, c.after));
    EXPECT_TRUE(
        std::all_of(flags.Words().begin(), flags.Words().end(), [](uint64_t w) { return w == 0; }));
    EXPECT_EQ(flags, ClusterFlags(c.after, false));
    EXPECT_EQ(flags.AllSet(0, c.after), c.after == 0);

    // Then used again: runs set and cleared, grown and shrunk, against the bits one by one.
    std::vector<bool> model(c.after, false);
    for (int step = 0; step < 6; ++step) {
      const size_t n = model.size();
      const size_t from = n == 0 ? 0 : random() % n;
      const size_t to = from + (n == from ? 0 : random() % (n - from + 1));
      const bool value = step % 3 != 2;
      flags.Fill(from, to, value);
      for (size_t i = from; i < to; ++i) model[i] = value;
      ASSERT_EQ(flags.AllSet(from, to), value || from == to) << from << ".." << to << " " << value;
      if (!value) {
        ASSERT_TRUE(flags.NoneSet(from, to)) << from << ".." << to;
      }
      if (step == 3) {
        flags.resize(n + 1000, true);
        model.resize(n + 1000, true);
      } else if (step == 4) {
        flags.resize(n / 2);
        model.resize(n / 2);
      }
    }
    ExpectSame(flags, model);
    // A set shrunk and grown again holds only what was set, new flags clear.
    const size_t n = model.size();
    flags.resize(n / 3);
    flags.resize(n);
    model.resize(n / 3);
    model.resize(n, false);
    ExpectSame(flags, model);
  }
}

TEST(ClusterFlagsTest, CopiesAreEqualAndIndependent) {
  for (const size_t size : {size_t{0}, size_t{100}, size_t{1} << 22}) {
    SCOPED_TRACE(size);
    ClusterFlags original(size, false);
    original.Fill(size / 4, size / 2, true);
    ClusterFlags copy = original;
    EXPECT_EQ(copy, original);
    ClusterFlags assigned(size + 300, true);
    assigned = original;
    EXPECT_EQ(assigned, original);
    if (size == 0) continue;
    copy[0] = true;
    assigned.Fill(size / 4, size / 2, false);
    EXPECT_FALSE(original[0]);
    EXPECT_TRUE(original.AllSet(size / 4, size / 2));
    EXPECT_NE(copy, original);
    EXPECT_NE(assigned, original);
    EXPECT_TRUE(assigned.NoneSet(0, size));
    // A clear assign of the original leaves its copies as they were.
    original.assign(size, false);
    EXPECT_TRUE(copy[0]);
    EXPECT_TRUE(copy.AllSet(size / 4, size / 2));
    EXPECT_EQ(assigned, original);
  }
}

}  // namespace
