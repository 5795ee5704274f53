#include "platform/standard_output.h"

#include <cstdio>
#include <iostream>

bool FinishStandardOutput() {
  // std::cout writes through stdio's stdout, which holds what has not reached the file yet;
  // the error state of both is sticky, so a write that failed long before is seen here too.
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && std::cout.good() && std::ferror(stdout) == 0;
}
