// What the fault shim reports of a run (TOLVENIX_FAULT_REPORT): how many calls it made, where the first fault came,
// and each call's name and target.
#pragma once

#include <string>
#include <vector>

struct Call {
  std::string name, target;
  bool operator==(const Call&) const = default;
};

struct FaultReport {
  unsigned long calls = 0;
  unsigned long faulted = 0;  // the call of the first fault made, 0 for none
  std::vector<Call> trace;
  // The same for the calls of the parallel scan's readers, which are counted apart.
  unsigned long readerCalls = 0;
  unsigned long readerFaulted = 0;
  std::vector<Call> readerTrace;
};

// The report in the file at path; an empty one where there is no such file.
FaultReport ReadFaultReport(const std::string& path);
