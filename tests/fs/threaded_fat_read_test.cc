// The batches of a FAT's reading shared out between threads: each batch once, whatever the
// number of threads and of batches; one thread the plain loop in order.

#include "fs/threaded_fat_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "host/processors.h"

namespace {

// The pairs include no batches at all and fewer batches than threads, where some workers have
// nothing to do.
TEST(ThreadedFatReadTest, EveryBatchIsReadOnceByOneOfTheThreads) {
  for (const size_t batches :
       {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{1001}}) {
    for (const unsigned threads : {1u, 2u, 3u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << batches << " batches, " << threads << " threads");
      // The extra counter keeps the array from being empty at 0 batches, and keeps index `wrong`
      // inside it at its starting value, `batches`.
      const auto calls = std::make_unique<std::atomic<int>[]>(batches + 1);
      std::atomic<int> badWorker{0};
      ForEachBatch(batches, threads, [&](size_t b, unsigned worker) {
        // Relaxed order is enough for an exact count. The plain check below relies on ForEachBatch
        // returning only after its workers are done.
        calls[b].fetch_add(1, std::memory_order_relaxed);
        if (worker >= threads) badWorker.fetch_add(1, std::memory_order_relaxed);
      });
      EXPECT_EQ(badWorker.load(), 0);
      // The value `batches` means that no batch was wrong.
      size_t wrong = batches;
      for (size_t b = 0; b < batches; ++b) {
        if (calls[b].load() != 1) {
          wrong = b;
          break;
        }
      }
      EXPECT_EQ(wrong, batches) << "batch " << wrong << " read " << calls[wrong].load() << " times";
    }
  }
}

// The vector and the flag are unguarded, which holds only because every call must come on the
// caller's own thread, as worker 0.
TEST(ThreadedFatReadTest, OneThreadReadsTheBatchesInOrderOnTheCallersThread) {
  std::vector<size_t> order;
  bool elsewhere = false;
  const std::thread::id caller = std::this_thread::get_id();
  ForEachBatch(37, 1, [&](size_t b, unsigned worker) {
    order.push_back(b);
    elsewhere = elsewhere || worker != 0 || std::this_thread::get_id() != caller;
  });
  ASSERT_EQ(order.size(), 37u);
  for (size_t b = 0; b < order.size(); ++b) EXPECT_EQ(order[b], b);
  EXPECT_FALSE(elsewhere);
}

// Half the batches, rounded down, bounds the threads, with 1 as the least: 3 batches give 1 and 9
// give 4. The machine's processors can lower that, hence std::min in the expected values.
TEST(ThreadedFatReadTest, ThreadsOnlyForAReaderThatAllowsThemAndTwoBatchesEach) {
  EXPECT_EQ(FatReadThreads(1000, false), 1u);
  EXPECT_EQ(FatReadThreads(0, true), 1u);
  EXPECT_EQ(FatReadThreads(3, true), 1u);
  const unsigned processors = UsableProcessors();
  EXPECT_EQ(FatReadThreads(4, true), std::min(2u, processors));
  EXPECT_EQ(FatReadThreads(9, true), std::min(4u, processors));
  EXPECT_EQ(FatReadThreads(100000, true), std::min(kMostFatReadThreads, processors));
}

}  // namespace
