#include "host/standard_output.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

bool FinishStandardOutput() {
  // std::cout writes through stdio's stdout, which holds what has not reached the file yet;
  // the error state of both is sticky, so a write that failed long before is seen here too.
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  return flushed && std::cout.good() && std::ferror(stdout) == 0;
}

bool StandardOutputReaderGone() {
  // The failed write's EPIPE may be long gone; a pipe's write end polls as an error once it
  // has no reader left, whenever it is asked.
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISFIFO(status.st_mode)) return false;
  pollfd out{STDOUT_FILENO, POLLOUT, 0};
  return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}
