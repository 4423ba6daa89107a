// The stop with a run-time error, the program's start and its exit.
#pragma once

// The place of a check: the compiler fills in the caller's file and line (with g++ and clang alike).
void CheckPendingError(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

[[noreturn]] void RunError(unsigned number, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
[[noreturn]] void ExitProgram(unsigned status);

// Binds and opens the standard streams, installs the signal handlers and the memory-failure hook.
void StartProgram(int argc, char** argv);
