#include "host/signal_end.h"

#include <csignal>

void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, nullptr) != 0) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // Raised while it may still be blocked, it acts the moment it is unblocked.
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
