// PendingError and its detail: shared by every TextFile.
#include "runtime/PendingError.h"

unsigned PendingError = 0;
FailureDetail PendingFailure;

void RecordFailure(unsigned number, const FailureDetail& detail) {
  PendingError = number;
  PendingFailure = detail;
}
