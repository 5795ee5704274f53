// The libFuzzer entry of one parser target; the build names the target's check in
// ZIRORE_FUZZ_CHECK. A broken promise stops the run as a crash does.

#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> problems = ZIRORE_FUZZ_CHECK(std::span<const uint8_t>(data, size));
  if (problems.empty()) return 0;
  for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  std::abort();
}
