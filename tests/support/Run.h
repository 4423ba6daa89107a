// Runs the built tolvenix as a child process and collects its exit, standard output and standard error.
#pragma once

#include "tests/support/Lines.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

struct RunOptions {
  std::string directory;                 // working directory of the child; empty for the test's own
  std::string input;                     // what standard input delivers
  std::string errorPath;                 // when set, standard error is this file (a terminal) instead of a pipe
  std::string inputPath;                 // when set, standard input is this file (a FIFO, a terminal) instead
  std::string outputPath;                // when set, standard output is this file (such as /dev/full) instead of a pipe
  bool asNobody = false;                 // as root, drop to the user nobody first, so that permissions apply; an
                                         // ordinary user runs the child as itself, to whom they apply already
  long long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes
  long long memoryLimit = -1;            // RLIMIT_AS in bytes
  long long openFilesLimit = -1;         // RLIMIT_NOFILE
  std::vector<std::string> environment;  // NAME=VALUE added to the child's environment (such as LD_PRELOAD)
  bool brokenOutput = false;             // standard output is a pipe whose reader has gone: writes fail with EPIPE
  bool closeInput = false;               // the child starts with handle 0 closed
  bool closeOutput = false;              // the child starts with handle 1 closed
  // As root: the child runs in a mount namespace of its own, with the file bindSource mounted over bindTarget, as a
  // container mounts a file. Nothing of it outlives the child.
  std::string bindSource, bindTarget;
  int mountNamespace = -1;   // as root: a handle of a mount namespace (/proc/PID/ns/mnt) that the child enters
  bool nonBlocking = false;  // the pipes of standard input and output are O_NONBLOCK, as another
                             // program may leave a shared open file description
  std::string memInfo;       // when set, the child sees this file as /proc/meminfo (a bind mount in a
                             // mount namespace of its own): the memory the system says is available
  // With errorPath a terminal: the run goes on in the background of that terminal, as a shell runs `command &`. The
  // child leads a session whose controlling terminal it is, and runs tolvenix in a process group of its own, which
  // is not the terminal's foreground one; the child ends as tolvenix ends.
  bool inBackground = false;
  // With errorPath a terminal: the run is that terminal's foreground job, as a shell runs a command. It leads a
  // session whose controlling terminal that is, so that a Ctrl-C typed at the other end (with ISIG set) is a break
  // from the keyboard, which the terminal echoes (with ECHOCTL) as "^C".
  bool atTheKeyboard = false;
};

struct RunResult {
  int exitCode = -1;  // -1 when the child was killed by a signal
  int signal = 0;
  bool overLimit = false;  // the child outlived the limit that Finish was given, and was killed
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the child's peak resident memory (ru_maxrss), which counts what the test process held
                           // when it started the child: a test that measures it keeps little then
};

struct Child {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
  int error = -1;
};

// Starts tolvenix with args (without the program name); standard input stays open until Finish.
Child Start(const std::vector<std::string>& args, const RunOptions& options = {});
// Waits until the child is blocked reading a file, or waiting for a stream to read (a pipe, a FIFO, a terminal).
void WaitUntilReading(const Child& child);
// Waits until the child is inside the system call of that number (SYS_openat, say).
void WaitUntilInCall(const Child& child, long call);
// Waits until the child is in a pause: a wait without a handle, as between attempts at a lock that another process
// holds, or at a FIFO that has no reader yet.
void WaitUntilPausing(const Child& child);
// Waits until the child waits for a stream to be ready (to read from, or to write to).
void WaitUntilWaitingForStream(const Child& child);
// Waits until the child has read at least bytes (from any file, as /proc/PID/io counts them).
void WaitUntilHasRead(const Child& child, unsigned long long bytes);
// Waits until the child has installed its handler for signal (before that, the signal would simply kill it).
void WaitUntilCatching(const Child& child, int signal);
// Waits until the child is stopped (SIGSTOP), as the fault shim's "stop" leaves it; SIGCONT lets it go on.
void WaitUntilStopped(const Child& child);
// Whether the child has ended; it is still there for Finish to collect.
bool Ended(const Child& child);
// Reads the child's standard error until it holds text, for at most limit (then it throws); returns what it read,
// which Finish no longer collects.
std::string ReadErrorUntil(Child& child, const std::string& text, std::chrono::milliseconds limit);
// Waits until the child's resident memory has reached kilobytes.
void WaitUntilResident(const Child& child, long kilobytes);
// Waits up to limit for the child to end (it is left for Finish to collect); false when it is still running then.
bool EndsWithin(const Child& child, std::chrono::milliseconds limit);
// Closes standard input, collects the output and waits for the end.
RunResult Finish(Child& child);
// The same, but a child that has not ended after limit is killed (SIGKILL), and the result says so.
RunResult Finish(Child& child, std::chrono::milliseconds limit);

RunResult RunTolvenix(const std::vector<std::string>& args, const RunOptions& options = {});

// Address-space limits mean nothing to a build whose sanitizer reserves terabytes of shadow memory: tests of
// them skip themselves there.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool AddressSanitized = true;
#else
inline constexpr bool AddressSanitized = false;
#endif

// Tests that need root's rights (owners, another user) skip themselves when this is false.
bool RunningAsRoot();
// The user nobody, whom root's tests run the tool as where permissions must apply, and its group.
inline constexpr uid_t Nobody = 65534;
inline constexpr gid_t NoGroup = 65534;
// As root, whether the user nobody, whom root's tests run the tool as, can reach the tests' temporary directories
// (TempDir makes them in TMPDIR, else /tmp): a run as nobody that is given a path through them (a TMPDIR of its
// own there, a pattern) needs it, and a private TMPDIR (mode 0700, as per-user temporary directories are) denies
// it. Empty where nobody can, or where the tests run as an ordinary user, whose runs are their own; else why not.
std::string WhyNobodyCannotReachTempDirs();
// Whether a child can be given a /proc/meminfo of its own (RunOptions::memInfo): a mount namespace, as root or in a
// user namespace of its own; empty when it can, else why not.
std::string WhyNoMemInfo();

// The four banner lines that begin every run.
std::string Banner();
struct TempDir;
// Options that run the child in dir.
RunOptions In(const TempDir& dir);
// Options that run the child in dir with an address-space limit of memory bytes: a small memory budget.
RunOptions WithMemory(const TempDir& dir, long long memory);
