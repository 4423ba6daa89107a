// Shows what becomes of the index when the standard streams fail: a reader of standard output that has gone,
// with or without a full disk, standard streams closed at the start, a break during an endless line; and that
// update of a FIFO reads what is sent and writes its new names for the next reader.
#include <chrono>
#include <csignal>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "tests/support/Lines.h"
#include "tests/support/OtherEnd.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int BrokenPipe = 32;  // EPIPE, which has no number of its own in the table: the system's is used

struct PipeCase {
  const char* what;
  std::vector<std::string> arguments;
  long long fileSizeLimit;  // -1, or small enough that the index's writing fails
  int exitCode;
};

// Enough names that the append or the index fills more than one buffer.
void MakeEntries(const TempDir& dir) {
  std::filesystem::create_directory(dir.PathOf("scan"));
  for (int i = 0; i < 8000; ++i) dir.Write("scan/ENTRY" + std::to_string(i) + ".DAT", "");
}

TEST(StandardStreams, AReaderOfStandardOutputThatHasGoneLeavesTheIndexWhole) {
  const std::string before = "OLD.TXT     my own words\r\n";
  const PipeCase cases[] = {
      {"create", {"i", "F.IDX", "scan/"}, -1, BrokenPipe},
      {"create on a full disk", {"i", "F.IDX", "scan/"}, 70000, 101},
      {"update", {"u", "F.IDX", "scan/"}, -1, BrokenPipe},
      {"update on a full disk", {"u", "F.IDX", "scan/"}, 70000, 101},
      {"sort", {"s", "F.IDX"}, -1, BrokenPipe},
      {"sort on a full disk", {"s", "F.IDX"}, 20000, 101},
  };
  TempDir dir;
  MakeEntries(dir);
  RunOptions clean;
  clean.directory = dir.path;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // What the run would leave with a reader, and what it starts from.
    std::string sortable;
    for (int i = 3000; i > 0; --i) sortable += "LINE" + std::to_string(i) + "\r\n";
    // Create's own test of an old index with descriptions, which it keeps a copy of, is its own.
    const std::string start = c.arguments[0] == "s" ? sortable : c.arguments[0] == "i" ? "OLD.TXT     \r\n" : before;
    dir.Write("F.IDX", start);
    ASSERT_EQ(RunTolvenix(c.arguments, clean).exitCode, 0);
    const std::string finished = dir.Read("F.IDX");
    dir.Write("F.IDX", start);
    RunOptions options = clean;
    options.brokenOutput = true;
    options.fileSizeLimit = c.fileSizeLimit;
    const RunResult result = RunTolvenix(c.arguments, options);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.signal, 0) << "killed by a signal";
    EXPECT_TRUE(
        std::regex_match(result.err, std::regex("tolvenix: [^\n]*\\(error " + std::to_string(c.exitCode) + "\\)\n")))
        << result.err;
    const std::string after = dir.Read("F.IDX");
    if (c.exitCode == BrokenPipe) {
      EXPECT_TRUE(after == finished) << "the index's work was not done whole";
    } else {
      EXPECT_TRUE(after == start) << "the index is not as it was";
    }
    EXPECT_EQ(dir.Listing(), "F.IDX\nscan\n");
  }
}

TEST(StandardStreams, StreamsClosedAtTheStartStayClosed) {
  TempDir dir;
  RunOptions options = In(dir);
  options.closeOutput = true;
  const RunResult create = RunTolvenix({"i"}, options);
  EXPECT_EQ(create.exitCode, 6);
  EXPECT_EQ(create.err,
            "tolvenix: cannot write standard output (it was closed when the program started): Bad file descriptor "
            "(error 6)\n");
  options.closeOutput = false;
  options.closeInput = true;
  const RunResult sort = RunTolvenix({"s"}, options);
  EXPECT_EQ(sort.exitCode, 6);
  EXPECT_TRUE(std::regex_match(sort.out, std::regex(Banner() + "Sorting Index File...\r\nRuntime error 006 at "
                                                               "[0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << sort.out;
  EXPECT_EQ(sort.err,
            "tolvenix: cannot read standard input (it was closed when the program started): Bad file descriptor "
            "(error 6)\n");
  // The placeholder still keeps the index from taking handle 0.
  dir.Write("F.IDX", "b\r\na\r\n");
  EXPECT_EQ(RunTolvenix({"s", "F.IDX"}, options).exitCode, 0);
  EXPECT_EQ(dir.Read("F.IDX"), Lines({"a", "b"}));
}

// A line that never ends: the break is acted on while it is read, not after memory runs out.
TEST(StandardStreams, ABreakDuringAnEndlessLineEndsTheRunAtOnce) {
  for (const bool fromZero : {false, true}) {
    SCOPED_TRACE(fromZero ? "/dev/zero" : "a pipe that is never ended");
    RunOptions options;
    if (!AddressSanitized) options.memoryLimit = 4LL << 30;
    Child child = Start(fromZero ? std::vector<std::string>{"s", "/dev/zero"} : std::vector<std::string>{"s"}, options);
    std::atomic<bool> feeding = !fromZero;
    std::thread feeder([&] {
      const std::string chunk(65536, 'x');
      while (feeding && write(child.input, chunk.data(), chunk.size()) > 0) {
      }
    });
    WaitUntilCatching(child, SIGINT);
    // Well into the line.
    WaitUntilHasRead(child, 16 << 20);
    const auto sent = std::chrono::steady_clock::now();
    kill(child.pid, SIGINT);
    const RunResult result = Finish(child);
    const auto took = std::chrono::steady_clock::now() - sent;
    feeding = false;
    feeder.join();
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.err, "");
    EXPECT_LT(took, std::chrono::milliseconds(500));
  }
}

// Pipes that another program left non-blocking (their open file description is shared) are waited for as any
// others: no EAGAIN, whether the input comes late or the reader of the output is slower than the sort.
TEST(StandardStreams, PipesLeftNonBlockingAreWaitedFor) {
  std::vector<std::string> lines;
  for (int i = 30000; i > 0; --i) lines.push_back("LINE" + std::to_string(i) + " of more than a pipe holds");
  RunOptions options;
  options.nonBlocking = true;
  Child child = Start({"s"}, options);
  WaitUntilReading(child);
  const std::string input = Lines(lines);
  std::thread feeder([&] {
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = write(child.input, input.data() + done, input.size() - done);
      if (n < 0 && errno != EINTR && errno != EAGAIN) break;
      if (n > 0) done += std::size_t(n);
    }
    close(child.input);
  });
  feeder.join();
  child.input = -1;
  const RunResult result = Finish(child, std::chrono::seconds(60));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, Banner() + "Sorting Index File...\r\n" + Lines(Sorted(lines)));
}

// A FIFO as the index: what the writer sends is read, and the new names go to whoever reads the FIFO next, more of
// them than the pipe holds.
TEST(StandardStreams, UpdateOfAFifoWritesItsNewNamesForTheNextReader) {
  TempDir dir;
  MakeEntries(dir);
  ASSERT_EQ(mkfifo(dir.PathOf("F.IDX").c_str(), 0600), 0);
  RunOptions options = In(dir);
  Child child = Start({"u", "F.IDX", "scan/"}, options);
  const int writer = open(dir.PathOf("F.IDX").c_str(), O_WRONLY);
  const std::string listed = "ENTRY7.DAT  listed\r\n";
  ASSERT_EQ(write(writer, listed.data(), listed.size()), ssize_t(listed.size()));
  close(writer);
  // Once the update has read what was written, it waits for a reader of its new lines.
  WaitUntilPausing(child);
  const std::string appended = ReadFifoToEnd(dir.PathOf("F.IDX"), std::chrono::seconds(20));
  const RunResult result = Finish(child);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> lines = SplitLines(appended);
  EXPECT_EQ(lines.size(), 7999u);
  EXPECT_GT(appended.size(), std::size_t(65536));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ENTRY7.DAT  "), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ENTRY8.DAT  "), 1);
}

}  // namespace
