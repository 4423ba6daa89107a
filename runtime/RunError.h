// The stop with a run-time error, the program's start and its exit.
#pragma once

#include "runtime/PendingError.h"
#include "runtime/Signals.h"

// What CheckPendingError does when something is pending: a signal is acted on, a failure stops the program.
void ActOnPending(const char* file, unsigned line);

// Follows every TextFile operation; inline, since it runs once or twice for every line of a file.
// The place of the check: the compiler fills in the caller's file and line (with g++ and clang alike).
inline void CheckPendingError(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  if (PendingError != 0 || SignalPending()) [[unlikely]]
    ActOnPending(file, line);
}

[[noreturn]] void RunError(unsigned number, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
[[noreturn]] void ExitProgram(unsigned status);

// Binds and opens the standard streams, installs the signal handlers and the memory-failure hook.
void StartProgram(int argc, char** argv);
