// The fuzzer over whole volumes: its bytes describe a disk image (see volume_input.h), which is
// mounted as drive A: and walked as the program would walk it. A crash, a hang, a read outside
// a buffer or a broken promise of a layer stops the run. The answers from the shell are worked
// out on every volume as well.

#include <cstdio>
#include <cstdlib>

#include "fuzz/report_walk.h"
#include "fuzz/volume_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  WalkReport report = WalkVolume(input);
  // The answers from the shell on the same volume.
  for (std::string& problem : WalkReports(input)) report.problems.push_back(std::move(problem));
  if (!report.problems.empty()) {
    for (const std::string& problem : report.problems)
      std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
