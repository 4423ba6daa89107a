// Shows what a person at a terminal sees on standard error beside the console text: a status line while a long run
// goes on (here, the wait for another run's lock, with the time waited), drawn over itself and taken away at the end,
// and one line that sums up what the run did; and that none of it comes where standard error is no terminal, and
// nothing of it on standard output.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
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
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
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
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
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

// A terminal of so many columns as a person has it: its line discipline echoes a Ctrl-C typed at it as "^C" and
// makes it a break for its foreground job, and a line end is CR LF.
void LikeAPersonsTerminal(const Terminal& terminal, unsigned short columns) {
  termios mode{};
  ASSERT_EQ(tcgetattr(terminal.slave, &mode), 0);
  mode.c_lflag |= ISIG | ECHO | ECHOCTL;
  mode.c_oflag |= OPOST | ONLCR;
  mode.c_cc[VINTR] = 3;
  ASSERT_EQ(tcsetattr(terminal.slave, TCSANOW, &mode), 0);
  const winsize size{24, columns, 0, 0};
  ASSERT_EQ(ioctl(terminal.slave, TIOCSWINSZ, &size), 0);
}

// What the screen's rows show after text, for text of CR, LF, backspaces and printable ASCII, on a terminal that
// wraps at its last column: the row that the cursor ends on is the last.
std::vector<std::string> Rows(const std::string& text, std::size_t columns) {
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
    } else if (c == '\b') {
      column -= column > 0;
    } else {
      if (column == columns) rows.emplace_back(), column = 0;
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  return rows;
}

// The status lines drawn in text: each after a CR, up to the spaces and backspaces that cover the one before, and
// not ended as a line is (CR LF).
std::vector<std::string> StatusLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    const std::size_t end = text.find_first_of("\r\n\b", at + 1);
    if (end == std::string::npos || text.compare(end, 2, "\r\n") == 0) continue;
    const std::string drawn = text.substr(at + 1, end - at - 1);
    if (drawn.find_first_not_of(' ') == std::string::npos) continue;
    lines.push_back(drawn.substr(0, drawn.find_last_not_of(' ') + 1));
  }
  return lines;
}

// A Ctrl-C at the keyboard, where the status line stands or before it comes, leaves the cursor's row blank: the
// line and the "^C" that the terminal echoed after it are gone, and the shell's prompt comes at the row's start. On
// a narrow terminal the line keeps the time waited whole, and the index's name shortened to fit, with room after it
// for the echo.
TEST(Progress, ACtrlCLeavesNoTraceOfItOnTheTerminal) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  constexpr unsigned short Columns = 60;
  const std::string name = "A-RATHER-LONG-NAME-OF-AN-INDEX.IDX";
  for (const bool lineShown : {true, false}) {
    SCOPED_TRACE(lineShown ? "with the status line" : "before the status line");
    TempDir dir;
    dir.Write(name, "b\r\na\r\n");
    TerminalReader terminal;
    LikeAPersonsTerminal(terminal.terminal, Columns);
    RunOptions options = OnTerminal(dir, terminal);
    options.atTheKeyboard = true;
    HeldLock held(dir.PathOf(name));
    Child child = Start({"s", name}, options);
    if (lineShown) {
      for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
           !terminal.Shows("\rwaiting for another run that holds '...AN-INDEX.IDX': 2 s");) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no status line";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      WaitUntilCatching(child, SIGINT);
    }
    ASSERT_EQ(write(terminal.terminal.master, "\x03", 1), 1);
    const RunResult result = Finish(child, std::chrono::seconds(20));
    EXPECT_EQ(result.exitCode, 255);
    const std::string& seen = terminal.Collect();
    EXPECT_NE(seen.find("^C"), std::string::npos) << "the terminal echoed no ^C: " << seen;
    for (const std::string& line : StatusLines(seen)) {
      EXPECT_LE(line.size(), Columns - 3u) << line;
      EXPECT_TRUE(line.ends_with(" s")) << line;
    }
    const std::vector<std::string> rows = Rows(seen, Columns);
    EXPECT_EQ(rows.back().find_first_not_of(' '), std::string::npos) << "left on the cursor's row: " << rows.back();
    for (const std::string& row : rows) EXPECT_EQ(row.find("^C"), std::string::npos) << row;
    EXPECT_EQ(dir.Read(name), "b\r\na\r\n");
  }
}

// An index typed at the terminal that the status line would be drawn on: no line while it is read, which would
// stand in the line being typed; the summary at the end as always.
TEST(Progress, NoStatusLineWhileTheIndexIsTyped) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  TerminalReader terminal;
  termios mode{};
  ASSERT_EQ(tcgetattr(terminal.terminal.slave, &mode), 0);
  mode.c_lflag |= ICANON;
  ASSERT_EQ(tcsetattr(terminal.terminal.slave, TCSANOW, &mode), 0);
  RunOptions options = OnTerminal(dir, terminal);
  options.inputPath = terminal.terminal.path;
  Child child = Start({"s"}, options);
  ASSERT_EQ(write(terminal.terminal.master, "b\n", 2), 2);
  WaitUntilReading(child);
  // Past the moment when the status line would have come.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  ASSERT_EQ(write(terminal.terminal.master, "a\n\x04", 3), 3);
  const RunResult result = Finish(child, std::chrono::seconds(20));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, SortProgress + Lines({"a", "b"}));
  EXPECT_EQ(terminal.Collect(),
            "tolvenix: reading the index from the terminal; end it with Ctrl-D\ntolvenix: wrote 2 lines to "
            "standard output\n");
}

// What the screen shows of text, each row without the spaces at its end.
std::vector<std::string> Shown(const std::string& text) {
  std::vector<std::string> rows = Rows(text, 1000);
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

// The summary of each command, on a terminal, for runs too short for a status line; one that a loaded machine makes
// them draw is gone from the screen before the summary.
TEST(Progress, EachCommandSaysWhatItDid) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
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
    const std::string said = terminal.Collect();
    EXPECT_EQ(Shown(said), Shown(c.said)) << said;
    EXPECT_EQ(result.out.find("tolvenix:"), std::string::npos) << "a line for people on standard output";
  }
}

}  // namespace
