// The stop with a run-time error, the program's start and its exit.
#pragma once

#include <source_location>

// Returns when no failure is pending; otherwise ends the program with RunError at the place of the check.
void CheckPendingError(std::source_location where = std::source_location::current());

[[noreturn]] void RunError(unsigned number, std::source_location where = std::source_location::current());
[[noreturn]] void ExitProgram(unsigned status);

// Binds and opens the standard streams, installs the signal handlers and the memory-failure hook.
void StartProgram(int argc, char** argv);
