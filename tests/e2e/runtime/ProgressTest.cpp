// Shows what a person at a terminal sees on standard error beside the console text: a status line while a long run
// goes on (here, the wait for another run's lock, with the time waited), drawn over itself and taken away at the end,
// and one line that sums up what the run did; and that none of it comes where standard error is no terminal, and
// nothing of it on standard output.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tests/support/OtherEnd.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

// What a run writes to a terminal's other side, read while it runs (so that a full terminal never holds it up) and
// to the last byte once it has ended.
struct TerminalReader {
  Terminal terminal;
  std::mutex lock;  // over text while the reader runs
  std::string text;
  std::atomic<bool> stop{false};
  std::thread reader;

  TerminalReader() : reader([this] { Read(); }) {}
  ~TerminalReader() {
    if (reader.joinable()) Collect();
  }

  void Read() {
    char chunk[4096];
    for (;;) {
      pollfd watched{terminal.master, POLLIN, 0};
      // Each look waits a little, so that the stop is seen; what the run wrote is all there when it has ended.
      const int ready = poll(&watched, 1, 20);
      if (ready > 0) {
        const ssize_t n = read(terminal.master, chunk, sizeof chunk);
        if (n > 0) {
          const std::lock_guard<std::mutex> held(lock);
          text.append(chunk, std::size_t(n));
        }
        continue;
      }
      if (stop.load()) return;
    }
  }
  // While the run goes on: whether it has written this yet.
  bool Shows(const std::string& wanted) {
    const std::lock_guard<std::mutex> held(lock);
    return text.find(wanted) != std::string::npos;
  }
  // Once the run has ended: everything it wrote.
  const std::string& Collect() {
    stop.store(true);
    reader.join();
    return text;
  }
};

RunOptions OnTerminal(const TempDir& dir, const TerminalReader& reader) {
  RunOptions options = In(dir);
  options.errorPath = reader.terminal.path;
  return options;
}

const std::string SortProgress = Banner() + Lines({"Sorting Index File..."});

TEST(Progress, AWaitShowsOnTheTerminalWithItsTimeAndGoesAtTheEnd) {
  TempDir dir;
  dir.Write("F.IDX", "b\r\na\r\n");
  TerminalReader terminal;
  Child child;
  {
    HeldLock held(dir.PathOf("F.IDX"));
    child = Start({"s", "F.IDX"}, OnTerminal(dir, terminal));
    // The line that says so once comes after a second of waiting; the status line counts on beneath it.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !terminal.Shows("holds 'F.IDX': 2 s");) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no status line with the time waited";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const RunResult result = Finish(child);
  const std::string& seen = terminal.Collect();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, SortProgress);
  EXPECT_NE(seen.find("\rtolvenix: waiting for another run that holds 'F.IDX': 1 s"), std::string::npos) << seen;
  EXPECT_NE(seen.find("tolvenix: waiting for another run that holds 'F.IDX'\n"), std::string::npos) << seen;
  // The status line is taken away (spaces over it, the cursor back at its start) before the summary, which ends it.
  const std::size_t summary = seen.rfind("tolvenix: wrote 2 lines to 'F.IDX'\n");
  ASSERT_NE(summary, std::string::npos) << seen;
  EXPECT_EQ(summary + std::string("tolvenix: wrote 2 lines to 'F.IDX'\n").size(), seen.size());
  EXPECT_TRUE(seen.substr(0, summary).ends_with("   \r")) << seen;
  EXPECT_EQ(dir.Read("F.IDX"), Lines({"a", "b"}));
}

TEST(Progress, NoStatusLineAndNoSummaryWhereStandardErrorIsNoTerminal) {
  TempDir dir;
  dir.Write("F.IDX", "b\r\na\r\n");
  Child child;
  {
    HeldLock held(dir.PathOf("F.IDX"));
    child = Start({"s", "F.IDX"}, In(dir));
    ReadErrorUntil(child, "waiting for another run that holds 'F.IDX'\n", std::chrono::seconds(20));
    // Past the moment when a terminal would have had its status line.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const RunResult result = Finish(child);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, SortProgress);
  EXPECT_EQ(result.err, "");
}

// A run in the background of its terminal (started with &) draws no status line and writes no summary there: they
// would stand among what the user types, and with `stty tostop` the first of them would stop the run. What it has
// to say of a wait or a failure it still says.
TEST(Progress, NothingOfItFromTheBackground) {
  TempDir dir;
  dir.Write("F.IDX", "b\r\na\r\n");
  {
    TerminalReader terminal;
    RunOptions options = OnTerminal(dir, terminal);
    options.inBackground = true;
    Child child;
    {
      HeldLock held(dir.PathOf("F.IDX"));
      child = Start({"s", "F.IDX"}, options);
      // The line that says so comes after a second of waiting, half a second after a status line would have come.
      for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
           !terminal.Shows("holds 'F.IDX'\n");) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no word of the wait";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    const RunResult result = Finish(child, std::chrono::seconds(20));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, SortProgress);
    EXPECT_EQ(terminal.Collect(), "tolvenix: waiting for another run that holds 'F.IDX'\n");
  }
  // With tostop: a run with nothing else to say ends as it would, never stopped by a summary.
  TerminalReader terminal;
  termios settings{};
  ASSERT_EQ(tcgetattr(terminal.terminal.slave, &settings), 0);
  settings.c_lflag |= TOSTOP;
  ASSERT_EQ(tcsetattr(terminal.terminal.slave, TCSANOW, &settings), 0);
  RunOptions options = OnTerminal(dir, terminal);
  options.inBackground = true;
  Child child = Start({"s", "F.IDX"}, options);
  const RunResult result = Finish(child, std::chrono::seconds(20));
  EXPECT_FALSE(result.overLimit) << "the run stopped at its own text for people";
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(terminal.Collect(), "");
  EXPECT_EQ(dir.Read("F.IDX"), Lines({"a", "b"}));
}

// The summary of each command, on a terminal, for runs too short for a status line.
TEST(Progress, EachCommandSaysWhatItDid) {
  const struct {
    std::vector<std::string> arguments;
    std::string index;  // before the run
    std::string said;
  } cases[] = {
      {{"i", "F.IDX", "scan/"}, "", "tolvenix: listed 2 entries in 'F.IDX'\n"},
      {{"u", "F.IDX", "scan/"}, "A.TXT       \r\n", "tolvenix: appended 1 name to 'F.IDX'\n"},
      {{"u", "F.IDX", "scan/"},
       "A.TXT       \r\nB.TXT       \r\n",
       "tolvenix: appended nothing to 'F.IDX': it lists every entry that the pattern matches\n"},
      {{"s", "F.IDX"}, "b\r\na\r\nc\r\n", "tolvenix: wrote 3 lines to 'F.IDX'\n"},
      {{"s", "F.IDX"}, "a\r\nb\r\n", "tolvenix: left 'F.IDX' alone: its lines are in order already\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " of " + std::to_string(c.index.size()) + " bytes");
    TempDir dir;
    std::filesystem::create_directory(dir.PathOf("scan"));
    dir.Write("scan/A.TXT", "");
    dir.Write("scan/B.TXT", "");
    if (!c.index.empty()) dir.Write("F.IDX", c.index);
    TerminalReader terminal;
    const RunResult result = RunTolvenix(c.arguments, OnTerminal(dir, terminal));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(terminal.Collect(), c.said);
    EXPECT_EQ(result.out.find("tolvenix:"), std::string::npos) << "a line for people on standard output";
  }
}

}  // namespace
