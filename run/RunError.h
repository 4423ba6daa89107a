// The stop with a run-time error, the program's start and its exit.
#pragma once

#include "errors/PendingError.h"
#include "system/Signals.h"

// What CheckPendingError does when something is pending: a signal is acted on, a failure stops the program.
void ActOnPending(const char* file, unsigned line);

// Follows every TextFile operation; inline, since it runs once or twice for every line of a file.
// The place of the check: the compiler fills in the caller's file and line (with g++ and clang alike).
inline void CheckPendingError(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  if (PendingError != 0 || SignalPending()) [[unlikely]]
    ActOnPending(file, line);
}

// These three, with CheckPendingError, are the only ends of the program; nothing else ends it.
[[noreturn]] void RunError(unsigned number, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// The stop when memory runs out (run-time error 203), at the place that asked for the memory: the compiler fills in
// the caller's file and line, so that each request's report names its own place.
[[noreturn]] void OutOfMemory(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
// The normal end of a run.
[[noreturn]] void ExitProgram(unsigned status);

// Binds and opens the standard streams, installs the signal handlers and the memory-failure hook.
void StartProgram(int argc, char** argv);
