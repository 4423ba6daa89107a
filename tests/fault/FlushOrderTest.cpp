// Shows, from the calls that the fault shim traces, that a run which ends with 0 has flushed what it wrote: the last
// write to a file comes before that file's flush, and the flush (and for a new file its rename and the directory's
// flush) before the exit.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

#include "tests/support/FaultReport.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<Call> TracedRun(const TempDir& dir, const std::vector<std::string>& args, const std::string& faults) {
  const std::string report = dir.PathOf("report");
  RunOptions options = In(dir);
  options.environment = {"LD_PRELOAD=" FAULT_SHIM, "TOLVENIX_FAULTS=" + faults, "TOLVENIX_FAULT_REPORT=" + report};
  const RunResult result = RunTolvenix(args, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<Call> trace = ReadFaultReport(report).trace;
  std::remove(report.c_str());
  return trace;
}

// Where the steps stand in trace: the first at its last occurrence, each other at its first occurrence after the one
// before; empty when one is missing.
std::vector<std::size_t> Positions(const std::vector<Call>& trace, const std::vector<Call>& steps) {
  std::vector<std::size_t> found;
  for (std::size_t i = trace.size(); i-- > 0;) {
    if (trace[i] == steps[0]) {
      found.push_back(i);
      break;
    }
  }
  if (found.empty()) return {};
  for (std::size_t step = 1; step < steps.size(); ++step) {
    std::size_t at = found.back() + 1;
    while (at < trace.size() && !(trace[at] == steps[step])) ++at;
    if (at == trace.size()) return {};
    found.push_back(at);
  }
  return found;
}

std::string Shown(const std::vector<Call>& trace) {
  std::string shown;
  for (const Call& call : trace) shown += call.name + " " + call.target + "\n";
  return shown;
}

TEST(FlushOrder, ARunThatEndsWithZeroHasFlushedWhatItWrote) {
  const Call exit{"_exit", "0"};
  const std::string newFile = "<new file in .>";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string index;
    std::vector<Call> steps;  // in this order, the first at its last occurrence
    bool renameRefused = false;
  } cases[] = {
      {"update appends",
       {"u", "FILES.IDX", "scan/*.*"},
       "A.TXT       \r\n",
       {{"write", "FILES.IDX"}, {"fdatasync", "FILES.IDX"}, exit}},
      {"update cuts the end-of-text mark and appends nothing",
       {"u", "FILES.IDX", "scan/*.*"},
       "A.TXT       \r\nB.TXT       \r\n\x1A\x1A",
       {{"ftruncate", "FILES.IDX"}, {"fdatasync", "FILES.IDX"}, exit}},
      {"create through a new file",
       {"i", "FILES.IDX", "scan/*.*"},
       "OLD.TXT     \r\n",
       {{"write", newFile}, {"fsync", newFile}, {"renameat", "FILES.IDX"}, {"fsync", "."}, exit}},
      {"sort through a new file",
       {"s", "FILES.IDX"},
       "B.TXT       \r\nA.TXT       \r\n",
       {{"write", newFile}, {"fsync", newFile}, {"renameat", "FILES.IDX"}, {"fsync", "."}, exit}},
      // The new file, made a recovery file, is on disk before the first byte of the index changes.
      {"sort into the file itself once the rename is refused",
       {"s", "FILES.IDX"},
       "B.TXT       \r\nA.TXT       \r\n",
       {{"fsync", newFile},
        {"fallocate", "FILES.IDX"},
        {"pwrite", "FILES.IDX"},
        {"fsync", "FILES.IDX"},
        {"fsync", "."},
        exit},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir.PathOf("scan"));
    dir.Write("scan/A.TXT", "");
    dir.Write("scan/B.TXT", "");
    dir.Write("FILES.IDX", c.index);
    std::vector<Call> trace = TracedRun(dir, c.args, "");
    if (c.renameRefused) {
      const auto rename = std::find(trace.begin(), trace.end(), Call{"renameat", "FILES.IDX"});
      ASSERT_NE(rename, trace.end()) << Shown(trace);
      dir.Write("FILES.IDX", c.index);
      trace = TracedRun(dir, c.args, std::to_string(rename - trace.begin() + 1) + "=EACCES");
    }
    ASSERT_FALSE(trace.empty()) << "the shim traced nothing: is it loaded?";
    const std::vector<std::size_t> at = Positions(trace, c.steps);
    EXPECT_EQ(at.size(), c.steps.size()) << "the calls are not in this order:\n" << Shown(trace);
    EXPECT_EQ(trace.back(), exit) << Shown(trace);
  }
}

}  // namespace
