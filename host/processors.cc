#include "host/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // A mask too small for the machine's processors, or none to be had: what the library knows.
  return std::max(1u, std::thread::hardware_concurrency());
}
