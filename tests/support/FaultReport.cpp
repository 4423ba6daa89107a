// Reads the fault shim's report: "calls N", "faulted N" and "call N NAME TARGET" lines.
#include "tests/support/FaultReport.h"

#include <filesystem>
#include <sstream>

#include "tests/support/TempDir.h"

// Splits the report at white space and lets each keyword decide how much of the stream to take, so
// counters and calls may come in any order. Words that are no keyword are skipped.
FaultReport ReadFaultReport(const std::string& path) {
  FaultReport report;
  std::istringstream lines(std::filesystem::exists(path) ? ReadWholeFile(path) : "");
  for (std::string word; lines >> word;) {
    if (word == "calls") {
      lines >> report.calls;
    } else if (word == "faulted") {
      lines >> report.faulted;
    } else if (word == "wcalls") {
      lines >> report.readerCalls;
    } else if (word == "wfaulted") {
      lines >> report.readerFaulted;
    } else if (word == "call" || word == "wcall") {
      unsigned long number;
      Call call;
      lines >> number >> call.name;
      std::getline(lines, call.target);
      // getline starts right behind the name, so the separating space is still there: "call 3 open
      // a b" leaves " a b", kept as "a b".
      if (!call.target.empty()) call.target.erase(0, 1);
      (word == "call" ? report.trace : report.readerTrace).push_back(call);
    }
  }
  return report;
}
