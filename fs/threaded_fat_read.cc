#include "fs/threaded_fat_read.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "host/processors.h"

unsigned FatReadThreads(size_t batches, bool concurrent) {
  if (!concurrent) return 1;
  return static_cast<unsigned>(std::max<size_t>(
      1, std::min<size_t>({UsableProcessors(), kMostFatReadThreads, batches / 2})));
}

void ForEachBatch(size_t batches, unsigned threads,
                  const std::function<void(size_t batch, unsigned worker)>& work) {
  if (threads <= 1) {
    for (size_t b = 0; b < batches; ++b) work(b, 0);
    return;
  }
  // Batches are handed out as threads come for them, so that one held up by the machine holds
  // up no other.
  std::atomic<size_t> nextBatch{0};
  auto take = [&](unsigned worker) {
    for (size_t b; (b = nextBatch.fetch_add(1, std::memory_order_relaxed)) < batches;)
      work(b, worker);
  };
  // The threads start reading once all are made: making one maps its stack, which waits for
  // the page faults of those already filling the table.
  std::atomic<bool> go{false};
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (unsigned worker = 1; worker < threads; ++worker) {
    try {
      helpers.emplace_back([&, worker] {
        go.wait(false, std::memory_order_acquire);
        take(worker);
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those made and this one read the rest
    }
  }
  go.store(true, std::memory_order_release);
  go.notify_all();
  take(0);
  for (std::thread& helper : helpers) helper.join();
}
