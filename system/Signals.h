// The break (SIGINT) and the termination signals: a handler only notes one, and the program acts on it where it
// checks for failures (CheckPendingError). This file knows nothing of how the program ends.
#pragma once

#include <atomic>
#include <csignal>

void InstallSignalHandlers();

// The signal that arrived, 0 while none has. Written by the handler and read by every thread: an atomic that
// needs no lock is both safe in a handler and free of data races.
extern std::atomic<int> PendingSignal;
static_assert(std::atomic<int>::is_always_lock_free);

// True once a break or a termination signal has arrived; cheap enough for any loop, any thread (worker threads,
// system/Threads.h, block every signal and only read this).
inline bool SignalPending() { return PendingSignal.load(std::memory_order_relaxed) != 0; }

// Holds SIGINT, SIGTERM and SIGHUP back across a step that must not be cut in two; one that comes meanwhile is
// noted when the step ends.
struct HeldSignals {
  sigset_t saved;
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// The last step of a run that SIGTERM or SIGHUP ended: dies by that signal, so that the parent sees it. Returns for
// a break (SIGINT), which ends with status 255 instead.
void DieBySignal(int number);
