// PendingError: the number of the last failed TextFile request, and what people are told about it.
#pragma once

#include <string_view>

extern unsigned PendingError;

// The failure behind PendingError, for the one line on standard error.
struct FailureDetail {
  const char* action = "";  // "cannot open", "cannot write"...
  std::string_view file;    // the file's name; empty for a standard stream
  const char* stream = "";  // used when file is empty: "standard input", "standard output"
  const char* suffix = "";  // " for reading"...
  int systemError = 0;      // errno, 0 when the system had no part in it
};
extern FailureDetail PendingFailure;

// Records a failure: a later one replaces an earlier one, a success never clears it.
void RecordFailure(unsigned number, const FailureDetail& detail);
