// Signal handlers that only note the signal; the program acts on it in PollSignals.
#include "runtime/Signals.h"

#include <csignal>

#include "runtime/RunError.h"

volatile std::sig_atomic_t PendingSignal = 0;

namespace {

bool Exiting = false;
int Handled = 0;

extern "C" void NoteSignal(int number) {
  // A break does not override a termination that is already on its way.
  if (PendingSignal == 0 || PendingSignal == SIGINT) PendingSignal = number;
}

sigset_t HeldSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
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
  // A file size limit then shows as EFBIG on the write, not as a kill with the work half done.
  signal(SIGXFSZ, SIG_IGN);
}

void PollSignals() {
  if (PendingSignal == 0 || Exiting) return;
  Handled = PendingSignal;
  ExitProgram(255);  // for SIGTERM and SIGHUP the exit sequence ends with DieByHandledSignal
}

void MarkExiting() { Exiting = true; }

HeldSignals::HeldSignals() {
  const sigset_t set = HeldSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

HeldSignals::~HeldSignals() {
  const sigset_t set = HeldSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void DieByHandledSignal() {
  const int number = Handled;
  if (number == 0 || number == SIGINT) return;
  signal(number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(number);
}
