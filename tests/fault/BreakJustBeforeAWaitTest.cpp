// Shows that the look for a signal and the wait are one step: a break that the shim sends just before the call
// that waits (after the tool's last look at its signals, before the wait begins) still ends that very wait at once.
// A look and a wait that were two steps would miss it, and the run would wait on (forever, for a stream).
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/OtherEnd.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

enum class Wanted {
  Lock,
  StandardInput,
  StandardInputFromATerminal,
  StandardOutput,
  StandardOutputToAFifo,
  FifoWriter
};

// A directory and the options that make a run of `arguments` wait for what is wanted, and what the test holds
// for it until the run has ended.
struct Waiting {
  TempDir dir;
  std::vector<std::string> arguments;
  RunOptions options;
  std::string sendAfterStart;  // written to the run's standard input (a pipe) once it has started
  std::unique_ptr<HeldLock> lock;
  std::unique_ptr<Terminal> terminal;
  int outputReader = -1;  // the reading end of the run's standard output, which takes nothing
  int outputWriter = -1;  // its writing end, until the run has opened its own

  explicit Waiting(Wanted wanted) {
    options = In(dir);
    std::string input;
    switch (wanted) {
      case Wanted::Lock:
        dir.Write("F.IDX", "b\r\na\r\n");
        lock = std::make_unique<HeldLock>(dir.PathOf("F.IDX"));
        arguments = {"s", "F.IDX"};
        break;
      case Wanted::StandardInput:
        sendAfterStart = "b\r\na";
        arguments = {"s"};
        break;
      case Wanted::StandardInputFromATerminal:
        terminal = std::make_unique<Terminal>();
        if (write(terminal->master, "b\r\na", 4) != 4) throw std::runtime_error("cannot write to the terminal");
        options.inputPath = terminal->path;
        arguments = {"s"};
        break;
      case Wanted::StandardOutput:
      case Wanted::StandardOutputToAFifo: {
        // More than the pipe or FIFO holds, and nobody reads it.
        for (int i = 20000; i > 0; --i) input += "LINE" + std::to_string(i) + " of more than a pipe holds\r\n";
        options.inputPath = dir.Write("in", input);
        if (wanted == Wanted::StandardOutputToAFifo) {
          if (mkfifo(dir.PathOf("out").c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
          outputReader = open(dir.PathOf("out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          options.outputPath = dir.PathOf("out");
        } else {
          int ends[2];
          if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
          outputReader = ends[0];
          outputWriter = ends[1];
          // The run opens the pipe anew through the test's handle.
          options.outputPath = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(ends[1]);
        }
        arguments = {"s"};
        break;
      }
      case Wanted::FifoWriter:
        if (mkfifo(dir.PathOf("F.IDX").c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
        arguments = {"u", "F.IDX", dir.path + "/"};
        break;
    }
  }

  ~Waiting() {
    if (outputReader >= 0) close(outputReader);
    if (outputWriter >= 0) close(outputWriter);
  }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;

  Child Start(const std::string& faults) {
    RunOptions faulted = options;
    faulted.environment = {"LD_PRELOAD=" FAULT_SHIM, "TOLVENIX_FAULT_REPORT=" + dir.PathOf("report"),
                           "TOLVENIX_FAULTS=" + faults};
    Child child = ::Start(arguments, faulted);
    if (!sendAfterStart.empty() &&
        write(child.input, sendAfterStart.data(), sendAfterStart.size()) != ssize_t(sendAfterStart.size())) {
      throw std::runtime_error("cannot write to the run's standard input");
    }
    return child;
  }

  // Each call the shim saw, by name.
  std::vector<std::string> Calls() const {
    std::vector<std::string> names;
    // A run that had to be killed wrote none.
    std::istringstream lines(dir.Exists("report") ? dir.Read("report") : "");
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string word, name;
      unsigned long number = 0;
      if (words >> word >> number >> name && word == "call") names.push_back(name);
    }
    return names;
  }
};

void ExpectABreakJustBeforeTheWaitEndsIt(Wanted wanted, const char* what) {
  SCOPED_TRACE(what);
  // A run broken while it waits tells which call it waited in: its last ppoll.
  unsigned long wait = 0;
  {
    Waiting waiting(wanted);
    Child child = waiting.Start("");
    if (wanted == Wanted::Lock) {
      WaitUntilPausing(child);
    } else {
      WaitUntilWaitingForStream(child);
    }
    kill(child.pid, SIGINT);
    const RunResult result = Finish(child, std::chrono::seconds(10));
    ASSERT_EQ(result.exitCode, 255) << result.err;
    const std::vector<std::string> calls = waiting.Calls();
    for (unsigned long i = 0; i < calls.size(); ++i) {
      if (calls[i] == "ppoll") wait = i + 1;
    }
    ASSERT_GT(wait, 0u) << "the run never waited in ppoll";
  }
  // The same run with the break sent just before that call: it ends there, and its wait goes no further.
  Waiting waiting(wanted);
  Child child = waiting.Start(std::to_string(wait) + "=SIGINT");
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = Finish(child, std::chrono::seconds(10));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(result.overLimit) << "the break was missed: the run still waited after 10 s";
  EXPECT_EQ(result.exitCode, 255) << result.err;
  // An index read from a terminal is said to be, before the run waits for it.
  EXPECT_EQ(result.err, wanted == Wanted::StandardInputFromATerminal
                            ? "tolvenix: reading the index from the terminal; end it with Ctrl-D\n"
                            : "");
  EXPECT_LT(took, std::chrono::seconds(2));
  const std::vector<std::string> calls = waiting.Calls();
  ASSERT_GE(calls.size(), wait);
  EXPECT_EQ(calls[wait - 1], "ppoll");
  for (unsigned long i = wait; i < calls.size(); ++i) {
    EXPECT_TRUE(calls[i] != "ppoll" && calls[i] != "flock")
        << "call " << i + 1 << ", " << calls[i] << ", after the wait that the break should have ended";
  }
}

TEST(BreakJustBeforeAWait, EndsTheWaitForALock) { ExpectABreakJustBeforeTheWaitEndsIt(Wanted::Lock, "a lock"); }

TEST(BreakJustBeforeAWait, EndsTheWaitForStandardInput) {
  ExpectABreakJustBeforeTheWaitEndsIt(Wanted::StandardInput, "standard input, a pipe");
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << "standard input, a terminal: " << why;
  ExpectABreakJustBeforeTheWaitEndsIt(Wanted::StandardInputFromATerminal, "standard input, a terminal");
}

TEST(BreakJustBeforeAWait, EndsTheWaitForAReaderOfStandardOutput) {
  ExpectABreakJustBeforeTheWaitEndsIt(Wanted::StandardOutput, "standard output, a pipe");
  ExpectABreakJustBeforeTheWaitEndsIt(Wanted::StandardOutputToAFifo, "standard output, a FIFO");
}

TEST(BreakJustBeforeAWait, EndsTheWaitForTheWriterOfAFifo) {
  ExpectABreakJustBeforeTheWaitEndsIt(Wanted::FifoWriter, "a FIFO as the index");
}

}  // namespace
