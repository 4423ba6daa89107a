// Child processes for end-to-end tests: fork, set limits and user, exec the binary, gather its output.
#include "tests/support/Run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace {

// The binary is opened here, by the test's own user, and the child executes the open file: the user nobody then
// needs no way through the build tree (which may lie in root's home), and no copy of the binary is made.
int BinaryHandle() {
  static const int handle = [] {
    const int opened = open(TOLVENIX_BINARY, O_PATH | O_CLOEXEC);
    if (opened < 0) throw std::runtime_error("cannot open " TOLVENIX_BINARY);
    return opened;
  }();
  return handle;
}

// Writes text to a file of /proc, as a forked child may: no allocation.
bool WriteProcFile(const char* path, const char* text) {
  const int file = open(path, O_WRONLY | O_CLOEXEC);
  if (file < 0) return false;
  const bool written = write(file, text, strlen(text)) == ssize_t(strlen(text));
  close(file);
  return written;
}

// "id id 1\n": the user or group is itself inside the namespace.
void IdentityMap(char* text, unsigned id) {
  char digits[16];
  int count = 0;
  do digits[count++] = char('0' + id % 10);
  while ((id /= 10) != 0);
  char* at = text;
  for (int copy = 0; copy < 2; ++copy) {
    for (int i = count; i-- > 0;) *at++ = digits[i];
    *at++ = ' ';
  }
  strcpy(at, "1\n");
}

// Puts the calling process (a forked child) in a mount namespace of its own, where memInfo is /proc/meminfo: as
// root directly, else in a user namespace of its own in which the user is itself.
bool FakeMemInfo(const char* memInfo) {
  if (unshare(CLONE_NEWNS) != 0) {
    char users[40], groups[40];
    IdentityMap(users, unsigned(geteuid()));
    IdentityMap(groups, unsigned(getegid()));
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!WriteProcFile("/proc/self/setgroups", "deny") || !WriteProcFile("/proc/self/uid_map", users) ||
        !WriteProcFile("/proc/self/gid_map", groups)) {
      return false;
    }
  }
  // Private first, so that the bind mount stays in this namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount(memInfo, "/proc/meminfo", nullptr, MS_BIND, nullptr) == 0;
}

void Limit(int resource, long long value) {
  if (value < 0) return;
  const rlimit limit{rlim_t(value), rlim_t(value)};
  setrlimit(resource, &limit);
}

// The parent's environment with the extra variables, built before the fork so that the child only has to exec.
std::vector<std::string> EnvironmentFor(const RunOptions& options) {
  // A variable given takes the place of the parent's of the same name: the first of two is the one a program gets,
  // and a TMPDIR of the test's own would otherwise lose to the one that CI runs the tests with.
  const auto given = [&](std::string_view variable) {
    for (const auto& extra : options.environment) {
      const std::size_t name = extra.find('=');
      if (name != std::string::npos && variable.substr(0, name + 1) == std::string_view(extra).substr(0, name + 1)) {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!given(*variable)) variables.emplace_back(*variable);
  }
  for (const auto& extra : options.environment) variables.push_back(extra);
  return variables;
}

// In a forked child whose standard error is a terminal: leads a new session with that terminal as its controlling
// one, whose foreground group the leader's is. Only calls that a forked child may make.
void LeadTerminal(const char* terminalPath) {
  // Taken as the controlling terminal through a handle open for reading, which the system asks of all but root.
  if (setsid() < 0) _exit(125);
  const int terminal = open(terminalPath, O_RDWR | O_NOCTTY);
  if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(125);
  close(terminal);
}

// The same, and then goes on as a child of its own in another group; the leader waits and ends as the run ends.
void RunInBackground(const char* terminalPath) {
  LeadTerminal(terminalPath);
  const pid_t run = fork();
  if (run < 0) _exit(125);
  if (run == 0) {
    // The run goes when its leader goes, so that a test that kills the leader leaves nothing behind.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || setpgid(0, 0) != 0) _exit(125);
    return;
  }
  // The leader keeps no handle of the test's: one of a lock that the test holds would hold it on for the run.
  close_range(3, ~0U, 0);
  int status = 0;
  while (waitpid(run, &status, 0) < 0) {
    if (errno != EINTR) _exit(125);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

[[noreturn]] void RunChild(int binary, const std::vector<char*>& argv, const std::vector<char*>& envp,
                           const RunOptions& options, int in[2], int out[2], int err[2]) {
  if (!options.inputPath.empty()) {
    const int file = open(options.inputPath.c_str(), O_RDONLY | O_NOCTTY);
    dup2(file, 0);
    if (file > 0) close(file);
  } else {
    dup2(in[0], 0);
  }
  if (!options.outputPath.empty()) {
    const int file = open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(file, 1);
  } else {
    dup2(out[1], 1);
  }
  if (!options.errorPath.empty()) {
    const int file = open(options.errorPath.c_str(), O_WRONLY | O_NOCTTY);
    dup2(file, 2);
    if (file > 2) close(file);
  } else {
    dup2(err[1], 2);
  }
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
  if (options.inBackground) RunInBackground(options.errorPath.c_str());
  if (options.atTheKeyboard) LeadTerminal(options.errorPath.c_str());
  if (options.nonBlocking) {
    for (int handle : {0, 1}) fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) | O_NONBLOCK);
  }
  if (options.closeInput) close(0);
  if (options.closeOutput) close(1);
  signal(SIGINT, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  if (options.mountNamespace >= 0 && setns(options.mountNamespace, CLONE_NEWNS) != 0) _exit(125);
  if (!options.bindSource.empty()) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(options.bindSource.c_str(), options.bindTarget.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      _exit(125);
    }
  }
  if (!options.memInfo.empty() && !FakeMemInfo(options.memInfo.c_str())) _exit(125);
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
  if (options.asNobody && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0) _exit(126);
  }
  Limit(RLIMIT_FSIZE, options.fileSizeLimit);
  Limit(RLIMIT_AS, options.memoryLimit);
  Limit(RLIMIT_NOFILE, options.openFilesLimit);
  fexecve(binary, argv.data(), envp.data());
  _exit(127);
}

}  // namespace

Child Start(const std::vector<std::string>& args, const RunOptions& options) {
  // A child that exits before it has read all its input must not kill the test that feeds it.
  signal(SIGPIPE, SIG_IGN);
  const int binary = BinaryHandle();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TOLVENIX_BINARY));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> variables = EnvironmentFor(options);
  std::vector<char*> envp;
  for (const auto& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // A reader that has gone before the child writes: the parent keeps no reading end.
  if (options.brokenOutput) {
    close(out[0]);
    out[0] = -1;
  }
  // The child's peak memory counts what this process holds when it forks: what it has freed goes back first.
  // Under AddressSanitizer the C library's allocator is never used, and malloc_trim would set it up there and then,
  // from several test threads at once, which races (a crash once in a run of the suite); it has nothing to give back.
  if (!AddressSanitized) malloc_trim(0);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) RunChild(binary, argv, envp, options, in, out, err);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return Child{pid, in[1], out[0], err[0]};
}

namespace {

// Polls a file of the child's /proc entry until it shows what the test waits for.
template <class Shows>
void WaitForProcess(const Child& child, const char* file, Shows shows, const char* what) {
  const std::string path = "/proc/" + std::to_string(child.pid) + "/" + file;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string content;
    try {
      content = ReadWholeFile(path);
    } catch (const std::exception&) {
    }
    if (shows(content)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw std::runtime_error(what);
}

// Whether /proc/PID/syscall shows ppoll with that many handles (its second argument).
bool InWaitWith(const std::string& state, const char* handles) {
  const std::string waiting = std::to_string(SYS_ppoll) + " ";
  if (state.rfind(waiting, 0) != 0) return false;
  const auto second = state.find(' ', waiting.size());
  return second != std::string::npos && state.compare(second + 1, std::strlen(handles), handles) == 0;
}

}  // namespace

void WaitUntilPausing(const Child& child) {
  WaitForProcess(
      child, "syscall", [](const std::string& state) { return InWaitWith(state, "0x0 "); }, "the child never paused");
}

void WaitUntilWaitingForStream(const Child& child) {
  WaitForProcess(
      child, "syscall", [](const std::string& state) { return InWaitWith(state, "0x1 "); },
      "the child never waited for a stream");
}

void WaitUntilReading(const Child& child) {
  const std::string reading = std::to_string(SYS_read) + " ";
  // A stream is waited for before it is read.
  WaitForProcess(
      child, "syscall",
      [&](const std::string& state) { return state.rfind(reading, 0) == 0 || InWaitWith(state, "0x1 "); },
      "the child never waited for input");
}

void WaitUntilInCall(const Child& child, long call) {
  const std::string inCall = std::to_string(call) + " ";
  WaitForProcess(
      child, "syscall", [&](const std::string& state) { return state.rfind(inCall, 0) == 0; },
      "the child never made the call waited for");
}

void WaitUntilHasRead(const Child& child, unsigned long long bytes) {
  WaitForProcess(
      child, "io",
      [&](const std::string& io) {
        const auto at = io.find("rchar:");
        return at != std::string::npos && std::stoull(io.substr(at + 6)) >= bytes;
      },
      "the child never read that much");
}

void WaitUntilResident(const Child& child, long kilobytes) {
  WaitForProcess(
      child, "status",
      [&](const std::string& status) {
        const auto at = status.find("VmRSS:");
        return at != std::string::npos && std::stol(status.substr(at + 6)) >= kilobytes;
      },
      "the child's memory never grew that far");
}

bool EndsWithin(const Child& child, std::chrono::milliseconds limit) {
  // A child that has ended is a zombie until Finish collects it: its pid stays its own meanwhile.
  const std::string path = "/proc/" + std::to_string(child.pid) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    std::string stat;
    try {
      stat = ReadWholeFile(path);
    } catch (const std::exception&) {
    }
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

void WaitUntilCatching(const Child& child, int signal) {
  WaitForProcess(
      child, "status",
      [&](const std::string& status) {
        const auto at = status.find("SigCgt:");
        return at != std::string::npos && (std::stoull(status.substr(at + 7), nullptr, 16) >> (signal - 1) & 1) != 0;
      },
      "the child never caught the signal");
}

void WaitUntilStopped(const Child& child) {
  WaitForProcess(
      child, "stat",
      [](const std::string& stat) {
        // The state follows the command's name, which is in parentheses and may hold anything.
        const auto end = stat.rfind(')');
        return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
      },
      "the child never stopped");
}

bool Ended(const Child& child) {
  siginfo_t info{};
  return waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.pid;
}

std::string ReadErrorUntil(Child& child, const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string read;
  char chunk[4096];
  while (read.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{child.error, POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&watched, 1, int(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    const ssize_t n = ready > 0 ? ::read(child.error, chunk, sizeof chunk) : 0;
    if (n <= 0) throw std::runtime_error("standard error never said: " + text + "; it said: " + read);
    read.append(chunk, std::size_t(n));
  }
  return read;
}

RunResult Finish(Child& child) { return Finish(child, std::chrono::milliseconds(-1)); }

RunResult Finish(Child& child, std::chrono::milliseconds limit) {
  if (child.input >= 0) close(child.input);
  child.input = -1;
  RunResult result;
  pollfd fds[2] = {{child.output, POLLIN, 0}, {child.error, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = child.output >= 0 ? 2 : 1;
  char chunk[65536];
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (open > 0) {
    int wait = -1;
    if (limit.count() >= 0 && !result.overLimit) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? int(left.count()) : 0;
    }
    const int ready = poll(fds, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    if (ready == 0) {
      result.overLimit = true;
      kill(child.pid, SIGKILL);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  rusage usage{};
  while (wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peakKilobytes = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunResult RunTolvenix(const std::vector<std::string>& args, const RunOptions& options) {
  Child child = Start(args, options);
  // The input goes in from a thread while the output is read: a child that writes much before it has read
  // all its input would otherwise block us both.
  std::thread feeder([fd = child.input, &input = options.input] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = write(fd, input.data() + done, input.size() - done);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) done += std::size_t(n);
    }
    close(fd);
  });
  child.input = -1;
  RunResult result = Finish(child);
  feeder.join();
  return result;
}

std::string Banner() {
  return "\r\nTolvenix Tool V1.0\r\nKeeps an index file of a directory's entries, one name per line.\r\n\r\n";
}

RunOptions In(const TempDir& dir) {
  RunOptions options;
  options.directory = dir.path;
  return options;
}

bool RunningAsRoot() { return geteuid() == 0; }

RunOptions WithMemory(const TempDir& dir, long long memory) {
  RunOptions options = In(dir);
  options.memoryLimit = memory;
  return options;
}

std::string WhyNobodyCannotReachTempDirs() {
  static const std::string why = [] {
    if (!RunningAsRoot()) return std::string();
    const char* base = std::getenv("TMPDIR");
    const std::string directory = base != nullptr && *base != '\0' ? base : "/tmp";
    const pid_t pid = fork();
    if (pid < 0) return std::string("fork failed");
    if (pid == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0) _exit(2);
      _exit(access(directory.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
               ? std::string()
               : "the user nobody, whom the tool runs as here, cannot reach TMPDIR '" + directory +
                     "' (a private directory), where the test's files are";
  }();
  return why;
}

std::string WhyNoMemInfo() {
  static const std::string why = [] {
    const pid_t pid = fork();
    if (pid < 0) return std::string("fork failed");
    if (pid == 0) _exit(FakeMemInfo("/proc/meminfo") ? 0 : 1);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
               ? std::string()
               : std::string("no mount namespace of its own for a child: not root, and no user namespace");
  }();
  return why;
}
