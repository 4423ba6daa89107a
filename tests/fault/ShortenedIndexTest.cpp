// Shows that an update never writes past the end of an index that another process, one that ignores the lock,
// empties, shortens or lengthens while the update runs: the run is stopped through the fault shim at a known call,
// this test process changes the index, and the run then goes on. It must stop with error 116 and leave the index
// exactly as the other process left it, with no NUL bytes; but where only part of the run's own append is left
// (as a network file system that kept part of a write leaves it), that part is taken back.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "tests/support/FaultReport.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

struct Resumed {
  pid_t pid;
  ~Resumed() { kill(pid, SIGCONT); }
};

// The number of the n-th call (from 1) of that name on the index, 0 when there is none.
unsigned long NthCall(const std::vector<Call>& trace, const std::string& name, int n) {
  for (std::size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].name == name && trace[i].target == "FILES.IDX" && --n == 0) return i + 1;
  }
  return 0;
}

TEST(ShortenedIndex, AnUpdateStopsAndLeavesTheIndexAsTheOtherProcessLeftIt) {
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("scan"));
  // More new lines than one buffer holds: the append takes several writes.
  for (int i = 0; i < 10000; ++i) dir.Write("scan/ENTRY" + std::to_string(10000 + i) + ".DAT", "");
  std::string old;
  for (int i = 0; i < 2000; ++i) old += "OLD" + std::to_string(i) + ".DAT  a description\r\n";
  const std::vector<std::string> args = {"u", "FILES.IDX", "scan/*.*"};
  const std::string report = dir.PathOf("report");
  RunOptions options = In(dir);
  options.environment = {"LD_PRELOAD=" FAULT_SHIM, "TOLVENIX_FAULT_REPORT=" + report};
  dir.Write("FILES.IDX", old);
  const RunResult clean = RunTolvenix(args, options);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  const std::vector<Call> trace = ReadFaultReport(report).trace;
  // The last look at the index's length, just before its flush.
  unsigned long beforeFlush = 0;
  for (unsigned long call = NthCall(trace, "fdatasync", 1); call > 1 && beforeFlush == 0; --call) {
    if (trace[call - 2].name == "fstat" && trace[call - 2].target == "FILES.IDX") beforeFlush = call - 1;
  }
  const unsigned long firstWrite = NthCall(trace, "write", 1);
  ASSERT_GT(firstWrite, 1u);
  ASSERT_EQ(trace[firstWrite - 2].name, "fstat");
  const struct {
    const char* what;
    unsigned long call;
    bool sinceRead;  // the change is found when the index is opened for the append
    bool appended;   // lines of the run's stand in the index already, and another program's text may follow them
  } moments[] = {
      {"at the opening for the append", NthCall(trace, "open", 2), true, false},
      {"at the look before the first write", firstWrite - 1, false, false},
      {"at the first write", firstWrite, false, false},
      {"at the second write", NthCall(trace, "write", 2), false, true},
      {"at the look before the flush", beforeFlush, false, true},
  };
  const struct {
    const char* what;
    long long length;  // -1: the other process appends a line
  } changes[] = {{"emptied", 0},
                 {"shortened", (long long)(old.size() / 2)},
                 {"lengthened", -1},
                 // As a file system that kept only part of what was written: the run's own, which it takes back.
                 {"cut within the append", (long long)(old.size() + 100)}};
  for (const auto& moment : moments) {
    ASSERT_NE(moment.call, 0u) << moment.what;
    for (const auto& change : changes) {
      const bool withinAppend = change.length > (long long)old.size();
      if (withinAppend && !moment.appended) continue;
      SCOPED_TRACE(std::string(change.what) + " " + moment.what);
      dir.Write("FILES.IDX", old);
      options.environment[1] = "TOLVENIX_FAULTS=" + std::to_string(moment.call) + "=stop";
      Child child = Start(args, options);
      std::string left;
      {
        // The run goes on however this block ends: a failing step must not leave it stopped.
        const Resumed resumed{child.pid};
        WaitUntilStopped(child);
        const std::string index = dir.PathOf("FILES.IDX");
        if (change.length >= 0) {
          EXPECT_EQ(truncate(index.c_str(), change.length), 0);
        } else {
          WriteWholeFile(index, ReadWholeFile(index) + "ANOTHER.DAT another process's line\r\n");
        }
        left = ReadWholeFile(index);
      }
      const RunResult result = Finish(child);
      if (withinAppend) {
        // No other program cuts into what this run appended: a file system that kept only part of it does.
        EXPECT_EQ(result.exitCode, 162);
        EXPECT_EQ(result.err,
                  "tolvenix: cannot append to 'FILES.IDX' (the file system kept only part of what was "
                  "written to it): Input/output error (error 162)\n");
        EXPECT_EQ(dir.Read("FILES.IDX"), old) << "the part of the append that was kept was not taken back";
        continue;
      }
      EXPECT_EQ(result.exitCode, 116);
      const std::string how = moment.sinceRead     ? "changed its length since it was read"
                              : change.length >= 0 ? "shortened it meanwhile"
                              : moment.appended    ? "lengthened it meanwhile, after lines this run had appended: it "
                                                     "may now list names twice"
                                                   : "lengthened it meanwhile";
      EXPECT_EQ(result.err, "tolvenix: cannot append to 'FILES.IDX' (another program " + how +
                                "): Stale file handle (error 116)\n");
      EXPECT_NE(result.out.find("Runtime error 116 at "), std::string::npos) << result.out;
      const std::string after = dir.Read("FILES.IDX");
      EXPECT_EQ(after.find('\0'), std::string::npos) << "NUL bytes in the index";
      EXPECT_TRUE(after == left) << "the index is not as the other process left it";
    }
  }
}

}  // namespace
