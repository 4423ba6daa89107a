// Signal handlers that only note the signal, and the holding and raising of signals.
#include "system/Signals.h"

#include <pthread.h>

std::atomic<int> PendingSignal{0};

namespace {

extern "C" void NoteSignal(int number) {
  // A break does not override a termination that is already on its way.
  const int pending = PendingSignal.load(std::memory_order_relaxed);
  if (pending == 0 || pending == SIGINT) PendingSignal.store(number, std::memory_order_relaxed);
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns, so the break is noticed while waiting for input
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A file size limit then shows as EFBIG on the write, and a reader that went away as EPIPE, not as a kill with
  // the work half done: both are write failures, which the exit sequence cleans up after.
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

HeldSignals::HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, &saved);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }

void DieBySignal(int number) {
  if (number != SIGTERM && number != SIGHUP) return;
  signal(number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
}
