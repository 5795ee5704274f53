#include "host/signal_end.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace {

void Ignore(int) {}

// The process ends killed by the signal, however it stood in the mask and whatever handler it
// had: the wait status its parent reads says so.
TEST(SignalEnd, EndsTheProcessByTheSignal) {
  const struct {
    int signal;
    bool blocked;
    bool handled;
  } cases[] = {
      {SIGTERM, true, false},  {SIGINT, false, true}, {SIGPIPE, true, true},
      {SIGUSR1, false, false}, {SIGHUP, true, false},
  };
  for (const auto& c : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.handled) std::signal(c.signal, Ignore);
      if (c.blocked) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, c.signal);
        sigprocmask(SIG_BLOCK, &set, nullptr);
      }
      EndBySignal(c.signal);
      _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.signal << ": exited " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
  }
}

}  // namespace
