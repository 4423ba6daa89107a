// The break (SIGINT) and the termination signals: noticed at safe points, never acted on inside a handler.
#pragma once

void InstallSignalHandlers();

#include <csignal>

extern volatile std::sig_atomic_t PendingSignal;

// True once a break or a termination signal has arrived; cheap enough for any loop, any thread.
inline bool SignalPending() { return PendingSignal != 0; }

// Ends the program when a signal is pending: SIGINT with status 255, SIGTERM and SIGHUP by that signal.
void PollSignals();

// Holds SIGINT, SIGTERM and SIGHUP back across a step that must not be cut in two.
struct HeldSignals {
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// The exit sequence has begun: signals are no longer acted on.
void MarkExiting();

// The exit sequence's last step when PollSignals began it for SIGTERM or SIGHUP: dies by that signal.
// Returns in every other case.
void DieByHandledSignal();
