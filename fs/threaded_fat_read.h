#pragma once

#include <cstddef>
#include <functional>

// The FAT of a large FAT32 volume read by several threads at once: each takes batches of its
// transfers as it comes for them. The plain path is one thread, which is what a reader that
// cannot be read from several threads, a small FAT or a single processor gets.

// No more threads than this: the copy out of the page cache stops gaining beyond it.
inline constexpr unsigned kMostFatReadThreads = 8;

// How many threads read `batches` batches: one unless the reader allows more (`concurrent`),
// else no more than the processors this process may run on and kMostFatReadThreads, with at
// least two batches each so that a small FAT starts no thread.
unsigned FatReadThreads(size_t batches, bool concurrent);

// Calls work(batch, worker) once for each batch from 0 to batches - 1, on up to `threads`
// threads: worker 0 is the calling thread, the others helpers it starts and joins before it
// returns. With one thread, the batches in order on the calling thread alone. When the system
// gives fewer helpers than asked, those it gave and the caller read every batch all the same.
// `work` must be safe to call from several threads at once for different batches.
void ForEachBatch(size_t batches, unsigned threads,
                  const std::function<void(size_t batch, unsigned worker)>& work);
