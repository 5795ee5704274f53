// The flags of clusters in words, against std::vector<bool> doing the same.

#include "fs/cluster_flags.h"

#include <gtest/gtest.h>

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

}  // namespace
