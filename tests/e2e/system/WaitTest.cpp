// Shows that a break, SIGTERM or SIGHUP at any moment of a wait ends the run at once with its usual exit, changing
// nothing: a wait for another run's lock, for standard input, for the other end of a FIFO, for a reader of
// standard output; each a pipe, a FIFO or a terminal where it can be one.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/support/OtherEnd.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::milliseconds;

// How long a run may take to end once it is signalled: generous, since the machine may be busy with other work.
constexpr milliseconds EndsWithin(1000);
// A run still there after this would wait forever: it is killed, and the test fails instead of hanging.
constexpr milliseconds KilledAfter(10000);
constexpr unsigned RunsAtOnce = 12;

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

// Runs trial(0) to trial(count - 1), RunsAtOnce of them at a time; what one throws fails the test.
void InParallel(int count, const std::function<void(int)>& trial) {
  std::mutex mutex;
  int next = 0;
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < RunsAtOnce; ++i) {
    workers.emplace_back([&] {
      for (;;) {
        int mine;
        {
          const std::lock_guard<std::mutex> guard(mutex);
          if (next == count) return;
          mine = next++;
        }
        try {
          trial(mine);
        } catch (const std::exception& e) {
          ADD_FAILURE() << "trial " << mine << ": " << e.what();
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
}

// A moment in [0, span), the same for the same trial in every run of the test.
std::chrono::microseconds MomentOf(int trial, milliseconds span) {
  std::mt19937 random(unsigned(trial) * 2654435761u + 17);
  return std::chrono::microseconds(std::uniform_int_distribution<long>(0, span.count() * 1000 - 1)(random));
}

std::string Named(int trial, int signal, const std::string& what, std::chrono::microseconds moment) {
  const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
  return "trial " + std::to_string(trial) + ": " + name + " " + std::to_string(moment.count()) + " us into " + what;
}

// A trial's run, killed and collected if the trial ends without having signalled it (a wait for its state that
// failed), so that no process outlives its trial.
struct SignalledRun {
  Child child;
  SignalledRun(const std::vector<std::string>& command, const RunOptions& options) : child(Start(command, options)) {}
  ~SignalledRun() {
    if (child.pid <= 0) return;
    kill(child.pid, SIGKILL);
    Finish(child);
  }
  SignalledRun(const SignalledRun&) = delete;
  SignalledRun& operator=(const SignalledRun&) = delete;
};

// Signals the run after moment and collects its end, which must come at once and be a signalled run's: 255
// without a report after a break, death by SIGTERM or SIGHUP.
RunResult SignalAndFinish(SignalledRun& run, int signal, std::chrono::microseconds moment) {
  Child& child = run.child;
  std::this_thread::sleep_for(moment);
  const auto sent = std::chrono::steady_clock::now();
  kill(child.pid, signal);
  const RunResult result = Finish(child, KilledAfter);
  child.pid = -1;
  const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent);
  EXPECT_FALSE(result.overLimit) << "the run was still waiting " << KilledAfter.count() << " ms after the signal";
  EXPECT_LT(took, EndsWithin) << "the run took " << took.count() << " ms to end";
  if (signal == SIGINT) {
    EXPECT_EQ(result.exitCode, 255);
  } else {
    EXPECT_EQ(result.signal, signal);
  }
  EXPECT_EQ(result.out.find("Runtime error"), std::string::npos) << result.out;
  return result;
}

TEST(Waits, ASignalAtAnyMomentOfALockWaitEndsTheRunAndChangesNothing) {
  const std::vector<std::string> commands[] = {{"s", "F.IDX"}, {"u", "F.IDX"}, {"i", "F.IDX"}};
  const std::string before = "B.TXT       mine\r\nA.TXT       \r\n";
  // Moments over the whole wait, past the second after which it says that it waits.
  InParallel(99, [&](int trial) {
    const int signal = Signals[trial % 3];
    const std::vector<std::string>& command = commands[trial / 3 % 3];
    const auto moment = MomentOf(trial, milliseconds(1300));
    SCOPED_TRACE(Named(trial, signal, "the lock wait of " + command[0], moment));
    TempDir dir;
    dir.Write("F.IDX", before);
    dir.Write("NEW.TXT", "");
    const HeldLock held(dir.PathOf("F.IDX"));
    SignalledRun run(command, In(dir));
    WaitUntilPausing(run.child);
    const RunResult result = SignalAndFinish(run, signal, moment);
    EXPECT_TRUE(result.err.empty() || result.err == "tolvenix: waiting for another run that holds 'F.IDX'\n")
        << result.err;
    EXPECT_EQ(dir.Read("F.IDX"), before);
    EXPECT_EQ(dir.Listing(), "F.IDX\nNEW.TXT\n");
  });
}

// Standard input that has sent part of a line and stays open: a pipe, a FIFO, a terminal.
TEST(Waits, ASignalAtAnyMomentOfAWaitForStandardInputEndsTheRunAtOnce) {
  enum Kind { Pipe, Fifo, Tty };
  const char* const kinds[] = {"a pipe", "a FIFO", "a terminal"};
  const std::vector<std::string> commands[] = {{"s"}, {"u"}};
  const std::string sent = "B.TXT       \r\nA.TX";
  if (const std::string why = WhyNoTerminal(); !why.empty()) std::cout << "skipped a terminal: " << why << "\n";
  InParallel(54, [&](int trial) {
    const int signal = Signals[trial % 3];
    const Kind kind = Kind(trial / 3 % 3);
    if (kind == Tty && !WhyNoTerminal().empty()) return;
    const std::vector<std::string>& command = commands[trial / 9 % 2];
    const auto moment = MomentOf(trial, milliseconds(30));
    SCOPED_TRACE(Named(trial, signal, std::string("a wait of ") + command[0] + " for " + kinds[kind], moment));
    TempDir dir;
    RunOptions options = In(dir);
    std::optional<Terminal> terminal;
    int writer = -1;
    if (kind == Fifo) {
      ASSERT_EQ(mkfifo(dir.PathOf("in").c_str(), 0600), 0);
      // Open for both, the test's end never waits, and the run's opening finds a writer.
      writer = open(dir.PathOf("in").c_str(), O_RDWR | O_CLOEXEC);
      options.inputPath = dir.PathOf("in");
    } else if (kind == Tty) {
      terminal.emplace();
      writer = terminal->master;
      options.inputPath = terminal->path;
    }
    SignalledRun run(command, options);
    ASSERT_EQ(write(kind == Pipe ? run.child.input : writer, sent.data(), sent.size()), ssize_t(sent.size()));
    WaitUntilReading(run.child);
    const RunResult result = SignalAndFinish(run, signal, moment);
    EXPECT_EQ(result.err, kind == Tty ? "tolvenix: reading the index from the terminal; end it with Ctrl-D\n" : "");
    if (signal == SIGINT) {
      EXPECT_EQ(result.out, Banner() + (command[0] == "s" ? "Sorting" : "Updating") + " Index File...\r\n");
    }
    if (kind == Fifo) close(writer);
    EXPECT_EQ(dir.Listing(), kind == Fifo ? "in\n" : "");
  });
}

// Update of a FIFO waits three times for its other end: for a writer of the index, for a reader of the new lines,
// and for that reader to take more of them than the FIFO holds.
TEST(Waits, ASignalAtAnyMomentOfAWaitForTheOtherEndOfAFifoEndsTheRunAtOnce) {
  enum Phase { ForAWriter, ForAReader, ForRoom };
  const char* const phases[] = {"the wait for a writer", "the wait for a reader", "the wait for room"};
  // More new lines than the FIFO holds (64 KiB), for every trial.
  const TempDir names;
  for (int i = 0; i < 6000; ++i) names.Write("ENTRY" + std::to_string(i) + ".DAT", "");
  InParallel(54, [&](int trial) {
    const int signal = Signals[trial % 3];
    const Phase phase = Phase(trial / 3 % 3);
    const auto moment = MomentOf(trial, milliseconds(30));
    SCOPED_TRACE(Named(trial, signal, std::string(phases[phase]) + " of an update of a FIFO", moment));
    TempDir dir;
    const std::string fifo = dir.PathOf("F.IDX");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    SignalledRun run({"u", "F.IDX", names.path + "/"}, In(dir));
    WaitUntilWaitingForStream(run.child);
    int reader = -1;
    if (phase != ForAWriter) {
      const std::string listed = "ENTRY7.DAT  listed\r\n";
      const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_EQ(write(writer, listed.data(), listed.size()), ssize_t(listed.size()));
      close(writer);
      WaitUntilPausing(run.child);
    }
    if (phase == ForRoom) {
      // A reader that takes nothing: the run fills the FIFO and waits for room.
      reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (Unread(reader) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
      }
      ASSERT_GT(Unread(reader), 0u) << "the run never wrote";
      WaitUntilWaitingForStream(run.child);
    }
    const RunResult result = SignalAndFinish(run, signal, moment);
    EXPECT_EQ(result.err, "");
    if (reader >= 0) close(reader);
    EXPECT_EQ(dir.Listing(), "F.IDX\n");
  });
}

// A sort whose standard output takes nothing more: a pipe, a FIFO, a terminal.
TEST(Waits, ASignalAtAnyMomentOfAWaitForAReaderOfStandardOutputEndsTheRunAtOnce) {
  enum Kind { Pipe, Fifo, Tty };
  const char* const kinds[] = {"a pipe", "a FIFO", "a terminal"};
  std::string input;
  for (int i = 20000; i > 0; --i) input += "LINE" + std::to_string(i) + " of more than the output holds\r\n";
  if (const std::string why = WhyNoTerminal(); !why.empty()) std::cout << "skipped a terminal: " << why << "\n";
  InParallel(27, [&](int trial) {
    const int signal = Signals[trial % 3];
    const Kind kind = Kind(trial / 3 % 3);
    if (kind == Tty && !WhyNoTerminal().empty()) return;
    const auto moment = MomentOf(trial, milliseconds(30));
    SCOPED_TRACE(Named(trial, signal, std::string("a wait for a reader of ") + kinds[kind], moment));
    TempDir dir;
    RunOptions options = In(dir);
    options.inputPath = dir.Write("in", input);
    std::optional<Terminal> terminal;
    int reader = -1;
    if (kind == Fifo) {
      ASSERT_EQ(mkfifo(dir.PathOf("out").c_str(), 0600), 0);
      reader = open(dir.PathOf("out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      options.outputPath = dir.PathOf("out");
    } else if (kind == Tty) {
      terminal.emplace();
      options.outputPath = terminal->path;
    }
    SignalledRun run({"s"}, options);
    WaitUntilWaitingForStream(run.child);
    const RunResult result = SignalAndFinish(run, signal, moment);
    EXPECT_EQ(result.err, "");
    if (reader >= 0) close(reader);
    EXPECT_EQ(dir.Listing(), kind == Fifo ? "in\nout\n" : "in\n");
  });
}

}  // namespace
