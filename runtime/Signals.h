// The break (SIGINT) and the termination signals: noticed at safe points, never acted on inside a handler.
#pragma once

#include <atomic>
#include <csignal>

void InstallSignalHandlers();

// The signal that arrived, 0 while none has. Written by the handler and read by every thread: an atomic that
// needs no lock is both safe in a handler and free of data races.
extern std::atomic<int> PendingSignal;
static_assert(std::atomic<int>::is_always_lock_free);

// True once a break or a termination signal has arrived; cheap enough for any loop, any thread.
inline bool SignalPending() { return PendingSignal.load(std::memory_order_relaxed) != 0; }

// Ends the program when a signal is pending: SIGINT with status 255, SIGTERM and SIGHUP by that signal.
void PollSignals();

// Holds SIGINT, SIGTERM and SIGHUP back across a step that must not be cut in two.
struct HeldSignals {
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// Blocks every signal in the threads started while it lives (a thread inherits the mask of the one that starts
// it), so that signals reach the main thread alone, which acts on them; workers only read PendingSignal.
struct SignalsBlockedForNewThreads {
  sigset_t saved;
  SignalsBlockedForNewThreads();
  ~SignalsBlockedForNewThreads();
  SignalsBlockedForNewThreads(const SignalsBlockedForNewThreads&) = delete;
  SignalsBlockedForNewThreads& operator=(const SignalsBlockedForNewThreads&) = delete;
};

// The exit sequence has begun: signals are no longer acted on.
void MarkExiting();

// The exit sequence's last step when PollSignals began it for SIGTERM or SIGHUP: dies by that signal.
// Returns in every other case.
void DieByHandledSignal();
