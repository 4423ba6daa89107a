// PendingError and its detail: shared by every TextFile.
#include "errors/PendingError.h"

#include "errors/ErrorNumbers.h"

unsigned PendingError = 0;
FailureDetail PendingFailure;

void RecordFailure(unsigned number, const FailureDetail& detail) {
  PendingError = number;
  PendingFailure = detail;
}

void RecordOutOfMemory(const char* file, unsigned line) {
  FailureDetail detail;
  detail.askedIn = file;
  detail.askedAt = line;
  RecordFailure(ErrorNumber::OutOfMemory, detail);
}
