// PendingError and its detail: shared by every TextFile.
#include "errors/PendingError.h"

#include "errors/ErrorNumbers.h"

unsigned PendingError = 0;
// The detail's file is a view, so the characters of the name must outlive every later reading of
// this.
FailureDetail PendingFailure;

void RecordFailure(unsigned number, const FailureDetail& detail) {
  PendingError = number;
  PendingFailure = detail;
}

void SettleOn(std::string_view name, const Failure& failure, const char* stream) {
  if (!failure) return;
  RecordFailure(failure.number, FailureDetail{failure.action, name, stream, failure.suffix, failure.error});
}

void RecordOutOfMemory(const char* file, unsigned line) {
  // The file and errno fields keep their defaults here, so nothing of an earlier failure's detail
  // survives.
  FailureDetail detail;
  detail.askedIn = file;
  detail.askedAt = line;
  RecordFailure(ErrorNumber::OutOfMemory, detail);
}
