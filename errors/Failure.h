// Failure: how a step below the operations on text files, work files and the directory scan fails, the one way they
// do. The operation that the step serves turns it into PendingError, naming its file, in one place (SettleOn,
// PendingError.h; a TextFile's through Settle, TextFileInternal.h); nothing below records anything.
#pragma once

#include "errors/ErrorNumbers.h"

struct [[nodiscard]] Failure {
  unsigned number = 0;      // the run-time error number; 0: nothing failed
  int error = 0;            // errno, 0 where the system had no part in it
  const char* action = "";  // what was being done to the file: "cannot open", "cannot write"...
  const char* suffix = "";  // what follows the file's name: " for reading"...
  explicit operator bool() const { return number != 0; }
};

// The failure of a system call of the given kind, which left errno e.
inline Failure SystemFailed(int e, Request request, const char* action, const char* suffix = "") {
  return Failure{ErrorNumberFor(e, request), e, action, suffix};
}
