// PendingError: the number of the last failure, and what people are told about it.
#pragma once

#include <string_view>

#include "errors/Failure.h"

extern unsigned PendingError;

// The failure behind PendingError, for the one line on standard error.
struct FailureDetail {
  const char* action = "";  // "cannot open", "cannot write"...
  std::string_view file;    // the file's name; empty for a standard stream
  const char* stream = "";  // used when file is empty: "standard input", "standard output"
  const char* suffix = "";  // " for reading"...
  int systemError = 0;      // errno, 0 when the system had no part in it
  // Memory that could not be had (error 203): the source file and line that asked for it, which the report names
  // in place of the check that stops the program.
  const char* askedIn = nullptr;
  unsigned askedAt = 0;
};
extern FailureDetail PendingFailure;

// Records a failure: a later one replaces an earlier one, a success never clears it.
void RecordFailure(unsigned number, const FailureDetail& detail);
// The one place where a failure below the commands becomes PendingError, if anything failed: named for the file
// that the work serves (a TextFile, the index of the run's own work files, a scanned directory), stream where that
// name is "" (a standard stream).
void SettleOn(std::string_view name, const Failure& failure, const char* stream = "standard input");
// Records that the memory that the caller asked for could not be had: error 203, from the caller's place.
void RecordOutOfMemory(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());
