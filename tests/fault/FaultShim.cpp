// A preload library that counts tolvenix's system calls and makes chosen ones fail, come up short or be broken.
//
// Loaded with LD_PRELOAD into the ordinary build of tolvenix. It interposes exactly the calls the tool makes (the
// list was taken from strace and from the binary's dynamic imports) and counts each one from the moment it is
// loaded: before main nothing calls these entries (the loader and the C library's start-up use internal ones), so
// call 1 is the tool's own first call.
//
// TOLVENIX_FAULTS says what to do, as comma-separated items:
//   N=ERRNO    the N-th call fails with that errno (ENOSPC, EIO, EACCES, EPERM, EMFILE, ENOMEM, EFBIG, ENOENT, EINTR)
//   N=short    the N-th call, a read, write or getdents64 (or a stream's preadv2 or pwritev2), does less than it
//              was asked (which is no error): a write all but its last byte (a pwrite, into a file, up to the
//              last page boundary before its end), a read 13 bytes at most, a getdents64 a few entries
//   N=SIGINT   SIGINT is sent to the process just before the N-th call, which then goes through
//   N=SIGKILL  the process is killed just before the N-th call: what a kill or a power cut leaves at that instant
//   N=stop     the process stops itself (SIGSTOP) just before the N-th call, which goes through once it is continued
//              (SIGCONT): a test changes the files meanwhile, at a moment it knows
//   then=EINTR after the first fault, every call is interrupted (EINTR) once: its repetition goes through
//   wN=...     the same for the N-th call of the parallel scan's readers: the calls made on other threads than the
//              main one on handles of a directory opened again as "." (DIR/.), counted apart, since their order
//              against the main thread's calls differs from run to run
// TOLVENIX_NO_TMPFILE=1 makes every opening with O_TMPFILE fail with EOPNOTSUPP, as on a file system that cannot
// make a file without a name (exFAT or FAT through FUSE); such openings are not counted.
// TOLVENIX_FAULT_REPORT names a file that gets, when the program exits, "calls N", "faulted N" when a fault was
// made (at call N, the first), and one "call N NAME TARGET" line per call, where TARGET is the path, or what a
// handle was opened as; the readers' calls as "wcalls N", "wfaulted N" and "wcall N NAME TARGET". The end of the
// program is the last call traced: "_exit" with the exit status as its target.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace {

enum class Action { None, Fail, Short, Break, Kill, Stop };

struct Fault {
  unsigned long call = 0;
  Action action = Action::None;
  int error = 0;
};

constexpr int MaxFaults = 8;
constexpr int MaxHandles = 1024;
constexpr std::size_t TargetSize = 200;
constexpr unsigned long MaxTraced = 20000;

struct Traced {
  const char* name;
  char target[TargetSize];
};

Fault Faults[MaxFaults];
int FaultCount = 0;
Fault ReaderFaults[MaxFaults];
int ReaderFaultCount = 0;
std::atomic<unsigned long> ReaderCalls{0};
std::atomic<unsigned long> ReaderFaulted{0};
Traced* ReaderTrace = nullptr;
bool InterruptAfter = false;
unsigned long Faulted = 0;          // the call of the first fault made
const char* Interrupted = nullptr;  // the call that was interrupted last, whose repetition goes through
std::atomic<unsigned long> Calls{0};
char HandleTargets[MaxHandles][TargetSize];
Traced* Trace = nullptr;
bool Reported = false;
bool NoUnnamedFiles = false;

template <class Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int ErrnoNamed(const char* name, std::size_t length) {
  static const struct {
    const char* name;
    int value;
  } Errors[] = {{"ENOSPC", ENOSPC},   {"EIO", EIO},       {"EACCES", EACCES},         {"EPERM", EPERM},
                {"EMFILE", EMFILE},   {"ENOMEM", ENOMEM}, {"EFBIG", EFBIG},           {"ENOENT", ENOENT},
                {"EINTR", EINTR},     {"ENOLCK", ENOLCK}, {"EBADF", EBADF},           {"EWOULDBLOCK", EWOULDBLOCK},
                {"ENOTSUP", ENOTSUP}, {"EBUSY", EBUSY},   {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOSYS", ENOSYS}};
  for (const auto& e : Errors) {
    if (std::strlen(e.name) == length && std::strncmp(e.name, name, length) == 0) return e.value;
  }
  return 0;
}

void ParseFaults() {
  const char* plan = std::getenv("TOLVENIX_FAULTS");
  if (plan == nullptr) return;
  for (const char* item = plan; *item != '\0';) {
    const char* end = std::strchr(item, ',');
    if (end == nullptr) end = item + std::strlen(item);
    const char* equals = static_cast<const char*>(std::memchr(item, '=', std::size_t(end - item)));
    if (equals != nullptr) {
      const char* value = equals + 1;
      const std::size_t length = std::size_t(end - value);
      const bool reader = item[0] == 'w';
      if (std::strncmp(item, "then=", 5) == 0) {
        InterruptAfter = ErrnoNamed(value, length) == EINTR;
      } else if (reader ? ReaderFaultCount < MaxFaults : FaultCount < MaxFaults) {
        Fault& fault = reader ? ReaderFaults[ReaderFaultCount++] : Faults[FaultCount++];
        fault.call = std::strtoul(item + (reader ? 1 : 0), nullptr, 10);
        if (length == 5 && std::strncmp(value, "short", 5) == 0) {
          fault.action = Action::Short;
        } else if (length == 6 && std::strncmp(value, "SIGINT", 6) == 0) {
          fault.action = Action::Break;
        } else if (length == 7 && std::strncmp(value, "SIGKILL", 7) == 0) {
          fault.action = Action::Kill;
        } else if (length == 4 && std::strncmp(value, "stop", 4) == 0) {
          fault.action = Action::Stop;
        } else {
          fault.action = Action::Fail;
          fault.error = ErrnoNamed(value, length);
        }
      }
    }
    item = *end == ',' ? end + 1 : end;
  }
}

void Remember(char* target, const char* text) {
  std::strncpy(target, text, TargetSize - 1);
  target[TargetSize - 1] = '\0';
}

const char* TargetOf(int handle) {
  if (handle == STDIN_FILENO) return "<stdin>";
  if (handle == STDOUT_FILENO) return "<stdout>";
  if (handle == STDERR_FILENO) return "<stderr>";
  if (handle >= 0 && handle < MaxHandles && HandleTargets[handle][0] != '\0') return HandleTargets[handle];
  return "<unknown>";
}

void NoteHandle(int handle, const char* path) {
  if (handle > STDERR_FILENO && handle < MaxHandles) Remember(HandleTargets[handle], path);
}

// What the current call has to do; Fault.error is set for a failure. The reads of /proc and /sys that size the
// memory budget are no work on the index and are left alone: a limit that cannot be read only counts as none.
// A call of the parallel scan's readers: on a thread of its own, on a handle of a directory opened again as ".".
bool ReaderCall(const char* target) {
  const std::size_t length = std::strlen(target);
  return length >= 2 && std::strcmp(target + length - 2, "/.") == 0 && syscall(SYS_gettid) != getpid();
}

Fault BeginReaderCall(const char* name, const char* target) {
  const unsigned long call = ++ReaderCalls;
  if (ReaderTrace != nullptr && call <= MaxTraced) {
    ReaderTrace[call - 1].name = name;
    Remember(ReaderTrace[call - 1].target, target);
  }
  for (int i = 0; i < ReaderFaultCount; ++i) {
    if (ReaderFaults[i].call != call) continue;
    unsigned long none = 0;
    ReaderFaulted.compare_exchange_strong(none, call);
    if (ReaderFaults[i].action == Action::Break) kill(getpid(), SIGINT);
    return ReaderFaults[i];
  }
  return Fault{};
}

Fault Begin(const char* name, const char* target) {
  if (std::strncmp(target, "/proc/", 6) == 0 || std::strncmp(target, "/sys/", 5) == 0) return Fault{};
  if (ReaderCall(target)) return BeginReaderCall(name, target);
  const unsigned long call = ++Calls;
  if (Trace != nullptr && call <= MaxTraced) {
    Trace[call - 1].name = name;
    Remember(Trace[call - 1].target, target);
  }
  for (int i = 0; i < FaultCount; ++i) {
    if (Faults[i].call != call) continue;
    if (Faulted == 0) Faulted = call;
    // To the process, as a terminal sends it: a thread of the tool's that blocks signals does not keep it.
    if (Faults[i].action == Action::Break) kill(getpid(), SIGINT);
    if (Faults[i].action == Action::Kill) kill(getpid(), SIGKILL);
    // Every thread stops with the process, and nothing can catch it: the run is frozen right here.
    if (Faults[i].action == Action::Stop) kill(getpid(), SIGSTOP);
    return Faults[i];
  }
  if (InterruptAfter && Faulted != 0) {
    if (Interrupted != name) {
      Interrupted = name;
      return Fault{call, Action::Fail, EINTR};
    }
    Interrupted = nullptr;
  }
  return Fault{};
}

void WriteAll(int handle, const char* text, std::size_t length) {
  static const auto write = Real<ssize_t (*)(int, const void*, size_t)>("write");
  while (length > 0) {
    const ssize_t n = write(handle, text, length);
    if (n <= 0) return;
    text += n;
    length -= std::size_t(n);
  }
}

void Report() {
  if (Reported) return;
  Reported = true;
  const char* path = std::getenv("TOLVENIX_FAULT_REPORT");
  if (path == nullptr) return;
  static const auto open = Real<int (*)(const char*, int, ...)>("open");
  static const auto close = Real<int (*)(int)>("close");
  const int saved = errno;
  const int handle = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle < 0) return;
  char line[TargetSize + 64];
  const unsigned long calls = Calls;
  WriteAll(handle, line, std::size_t(std::snprintf(line, sizeof line, "calls %lu\n", calls)));
  if (Faulted != 0) WriteAll(handle, line, std::size_t(std::snprintf(line, sizeof line, "faulted %lu\n", Faulted)));
  for (unsigned long i = 0; Trace != nullptr && i < calls && i < MaxTraced; ++i) {
    const int length = std::snprintf(line, sizeof line, "call %lu %s %s\n", i + 1, Trace[i].name, Trace[i].target);
    WriteAll(handle, line, std::size_t(length));
  }
  const unsigned long readerCalls = ReaderCalls, readerFaulted = ReaderFaulted;
  WriteAll(handle, line, std::size_t(std::snprintf(line, sizeof line, "wcalls %lu\n", readerCalls)));
  if (readerFaulted != 0) {
    WriteAll(handle, line, std::size_t(std::snprintf(line, sizeof line, "wfaulted %lu\n", readerFaulted)));
  }
  for (unsigned long i = 0; ReaderTrace != nullptr && i < readerCalls && i < MaxTraced; ++i) {
    const int length =
        std::snprintf(line, sizeof line, "wcall %lu %s %s\n", i + 1, ReaderTrace[i].name, ReaderTrace[i].target);
    WriteAll(handle, line, std::size_t(length));
  }
  close(handle);
  errno = saved;
}

__attribute__((constructor)) void Load() {
  ParseFaults();
  NoUnnamedFiles = std::getenv("TOLVENIX_NO_TMPFILE") != nullptr;
  if (std::getenv("TOLVENIX_FAULT_REPORT") != nullptr) {
    Trace = static_cast<Traced*>(std::calloc(MaxTraced, sizeof(Traced)));
    ReaderTrace = static_cast<Traced*>(std::calloc(MaxTraced, sizeof(Traced)));
  }
}

__attribute__((destructor)) void Unload() { Report(); }

// A close that fails still releases the handle on Linux, as an interrupted one does.
int Closed(int handle, int result, const Fault& fault) {
  if (handle >= 0 && handle < MaxHandles) HandleTargets[handle][0] = '\0';
  if (fault.action != Action::Fail) return result;
  errno = fault.error;
  return -1;
}

template <class Result>
Result Failing(const Fault& fault, Result failure) {
  errno = fault.error;
  return failure;
}

int Opened(int handle, const char* path) {
  if (handle >= 0) NoteHandle(handle, path);
  return handle;
}

// A file made without a name is known by that and by where: "<new file in .>" for the sort's new file, made in the
// directory it has open; "<new file in DIR>" for the files of its runs.
// A directory opened again as "." (the parallel scan's readers) is "DIR/.".
const char* OpenedAs(int directory, const char* path, int flags, char (&name)[TargetSize]) {
  if ((flags & O_TMPFILE) != O_TMPFILE) {
    if (std::strcmp(path, ".") != 0 || directory == AT_FDCWD) return path;
    std::snprintf(name, sizeof name, "%s/.", TargetOf(directory));
    return name;
  }
  std::snprintf(name, sizeof name, "<new file in %s>", path);
  return name;
}

// The mode argument that open and openat take only with O_CREAT or O_TMPFILE.
mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode_t(va_arg(arguments, unsigned)) : 0;
}

bool RefusedUnnamed(int flags) {
  if (!NoUnnamedFiles || (flags & O_TMPFILE) != O_TMPFILE) return false;
  errno = EOPNOTSUPP;
  return true;
}

// Every opening counts, may fail, and names its handle for the calls that use it later.
template <class Call>
int Opening(const char* name, const char* path, Call call) {
  const Fault fault = Begin(name, path);
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return Opened(call(), path);
}

// A stream's reads and writes that never wait: short as read and write are.
template <class Call>
ssize_t Transfer(bool reading, int handle, const struct iovec* parts, int count, Call call) {
  const Fault fault = Begin(reading ? "preadv2" : "pwritev2", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  if (fault.action != Action::Short || count != 1) return call(parts, count);
  struct iovec part = parts[0];
  if (reading && part.iov_len > 13) part.iov_len = 13;
  if (!reading && part.iov_len > 1) --part.iov_len;
  return call(&part, 1);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static const auto real = Real<int (*)(const char*, int, ...)>("open");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (RefusedUnnamed(flags)) return -1;
  return Opening("open", path, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  static const auto real = Real<int (*)(const char*, int, ...)>("open64");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (RefusedUnnamed(flags)) return -1;
  return Opening("open", path, [&] { return real(path, flags, mode); });
}

int openat(int directory, const char* path, int flags, ...) {
  static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (RefusedUnnamed(flags)) return -1;
  char name[TargetSize];
  return Opening("openat", OpenedAs(directory, path, flags, name), [&] { return real(directory, path, flags, mode); });
}

int openat64(int directory, const char* path, int flags, ...) {
  static const auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (RefusedUnnamed(flags)) return -1;
  char name[TargetSize];
  return Opening("openat", OpenedAs(directory, path, flags, name), [&] { return real(directory, path, flags, mode); });
}

ssize_t read(int handle, void* buffer, size_t count) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
  const Fault fault = Begin("read", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  // 13 bytes end a padded name's line between its CR and its LF: the hardest place for a line to be split.
  if (fault.action == Action::Short && count > 13) count = 13;
  return real(handle, buffer, count);
}

ssize_t write(int handle, const void* buffer, size_t count) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  const Fault fault = Begin("write", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  // All but the last byte: the write always stops inside a line.
  if (fault.action == Action::Short && count > 1) --count;
  return real(handle, buffer, count);
}

off_t lseek(int handle, off_t offset, int whence) noexcept {
  static const auto real = Real<off_t (*)(int, off_t, int)>("lseek");
  const Fault fault = Begin("lseek", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, off_t(-1));
  return real(handle, offset, whence);
}

off64_t lseek64(int handle, off64_t offset, int whence) noexcept {
  static const auto real = Real<off64_t (*)(int, off64_t, int)>("lseek64");
  const Fault fault = Begin("lseek", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, off64_t(-1));
  return real(handle, offset, whence);
}

int ftruncate(int handle, off_t length) noexcept {
  static const auto real = Real<int (*)(int, off_t)>("ftruncate");
  const Fault fault = Begin("ftruncate", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, length);
}

int ftruncate64(int handle, off64_t length) noexcept {
  static const auto real = Real<int (*)(int, off64_t)>("ftruncate64");
  const Fault fault = Begin("ftruncate", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, length);
}

int fsync(int handle) {
  static const auto real = Real<int (*)(int)>("fsync");
  const Fault fault = Begin("fsync", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle);
}

int fdatasync(int handle) {
  static const auto real = Real<int (*)(int)>("fdatasync");
  const Fault fault = Begin("fdatasync", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle);
}

int sync_file_range(int handle, off64_t offset, off64_t count, unsigned int flags) {
  static const auto real = Real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  const Fault fault = Begin("sync_file_range", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, offset, count, flags);
}

int rename(const char* from, const char* to) noexcept {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  const Fault fault = Begin("rename", to);
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) noexcept {
  static const auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
  const Fault fault = Begin("renameat", to);
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(fromDirectory, from, toDirectory, to);
}

int fstat(int handle, struct stat* info) noexcept {
  static const auto real = Real<int (*)(int, struct stat*)>("fstat");
  const Fault fault = Begin("fstat", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, info);
}

int fstat64(int handle, struct stat64* info) noexcept {
  static const auto real = Real<int (*)(int, struct stat64*)>("fstat64");
  const Fault fault = Begin("fstat", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, info);
}

int stat(const char* path, struct stat* info) noexcept {
  static const auto real = Real<int (*)(const char*, struct stat*)>("stat");
  const Fault fault = Begin("stat", path);
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(path, info);
}

int stat64(const char* path, struct stat64* info) noexcept {
  static const auto real = Real<int (*)(const char*, struct stat64*)>("stat64");
  const Fault fault = Begin("stat", path);
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(path, info);
}

int fstatfs(int handle, struct statfs* info) noexcept {
  static const auto real = Real<int (*)(int, struct statfs*)>("fstatfs");
  const Fault fault = Begin("fstatfs", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, info);
}

int fstatfs64(int handle, struct statfs64* info) noexcept {
  static const auto real = Real<int (*)(int, struct statfs64*)>("fstatfs64");
  const Fault fault = Begin("fstatfs", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, info);
}

int statx(int directory, const char* path, int flags, unsigned mask, struct statx* info) noexcept {
  static const auto real = Real<int (*)(int, const char*, int, unsigned, struct statx*)>("statx");
  const Fault fault = Begin("statx", *path == '\0' ? TargetOf(directory) : path);
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(directory, path, flags, mask, info);
}

int ioctl(int handle, unsigned long request, ...) noexcept {
  static const auto real = Real<int (*)(int, unsigned long, ...)>("ioctl");
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  const Fault fault = Begin("ioctl", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, request, argument);
}

int close(int handle) {
  static const auto real = Real<int (*)(int)>("close");
  const Fault fault = Begin("close", TargetOf(handle));
  return Closed(handle, real(handle), fault);
}

ssize_t getdents64(int handle, void* buffer, size_t count) noexcept {
  static const auto real = Real<ssize_t (*)(int, void*, size_t)>("getdents64");
  const Fault fault = Begin("getdents64", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  // Room for one record of the longest name: fewer entries per call, never too small a buffer.
  if (fault.action == Action::Short && count > 512) count = 512;
  return real(handle, buffer, count);
}

int unlinkat(int directory, const char* path, int flags) noexcept {
  static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
  const Fault fault = Begin("unlinkat", path);
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(directory, path, flags);
}

int fchmod(int handle, mode_t mode) noexcept {
  static const auto real = Real<int (*)(int, mode_t)>("fchmod");
  const Fault fault = Begin("fchmod", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, mode);
}

int fchown(int handle, uid_t owner, gid_t group) noexcept {
  static const auto real = Real<int (*)(int, uid_t, gid_t)>("fchown");
  const Fault fault = Begin("fchown", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, owner, group);
}

// A file's pages mapped where they lie (the sort's text) count and may fail; memory of the program's own, made
// without a file, is no work on the index and is left alone.
void* mmap(void* address, size_t length, int protection, int flags, int handle, off_t offset) noexcept {
  static const auto real = Real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  if (handle < 0 || (flags & MAP_ANONYMOUS) != 0) return real(address, length, protection, flags, handle, offset);
  const Fault fault = Begin("mmap", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, MAP_FAILED);
  return real(address, length, protection, flags, handle, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int handle, off64_t offset) noexcept {
  return mmap(address, length, protection, flags, handle, off_t(offset));
}

ssize_t pread(int handle, void* buffer, size_t count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  const Fault fault = Begin("pread", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  if (fault.action == Action::Short && count > 13) count = 13;
  return real(handle, buffer, count, offset);
}

ssize_t pread64(int handle, void* buffer, size_t count, off64_t offset) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  const Fault fault = Begin("pread", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  if (fault.action == Action::Short && count > 13) count = 13;
  return real(handle, buffer, count, offset);
}

// A write by offset into a regular file stops between two pages, as the system's copy into a file stops for a
// full disk or a kill: one within a page is never cut.
std::size_t PageShort(std::size_t count, off64_t offset) {
  constexpr off64_t Page = 4096;
  const off64_t lastBoundary = (offset + off64_t(count) - 1) / Page * Page;
  return lastBoundary > offset ? std::size_t(lastBoundary - offset) : count;
}

ssize_t pwrite(int handle, const void* buffer, size_t count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const Fault fault = Begin("pwrite", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  if (fault.action == Action::Short) count = PageShort(count, offset);
  return real(handle, buffer, count, offset);
}

ssize_t pwrite64(int handle, const void* buffer, size_t count, off64_t offset) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  const Fault fault = Begin("pwrite", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  if (fault.action == Action::Short) count = PageShort(count, offset);
  return real(handle, buffer, count, offset);
}

int fallocate(int handle, int mode, off_t offset, off_t length) {
  static const auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
  const Fault fault = Begin("fallocate", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, mode, offset, length);
}

int fallocate64(int handle, int mode, off64_t offset, off64_t length) {
  static const auto real = Real<int (*)(int, int, off64_t, off64_t)>("fallocate64");
  const Fault fault = Begin("fallocate", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, mode, offset, length);
}

int flock(int handle, int operation) noexcept {
  static const auto real = Real<int (*)(int, int)>("flock");
  const Fault fault = Begin("flock", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, operation);
}

// Only the duplication of a handle and the setting of its flags count: the checks of the standard handles at the
// start and the look at a handle's flags are no file work.
int fcntl(int handle, int command, ...) {
  static const auto real = Real<int (*)(int, int, ...)>("fcntl");
  va_list arguments;
  va_start(arguments, command);
  const long argument = va_arg(arguments, long);
  va_end(arguments);
  if (command == F_SETFL) {
    const Fault fault = Begin("fcntl_setfl", TargetOf(handle));
    if (fault.action == Action::Fail) return Failing(fault, -1);
    return real(handle, command, argument);
  }
  if (command != F_DUPFD_CLOEXEC && command != F_DUPFD) return real(handle, command, argument);
  const Fault fault = Begin("fcntl", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  const int duplicate = real(handle, command, argument);
  if (duplicate >= 0) NoteHandle(duplicate, TargetOf(handle));
  return duplicate;
}

int fstatat(int directory, const char* path, struct stat* info, int flags) noexcept {
  static const auto real = Real<int (*)(int, const char*, struct stat*, int)>("fstatat");
  const Fault fault = Begin("fstatat", path);
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(directory, path, info, flags);
}

int fstatat64(int directory, const char* path, struct stat64* info, int flags) noexcept {
  static const auto real = Real<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
  const Fault fault = Begin("fstatat", path);
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(directory, path, info, flags);
}

ssize_t readlinkat(int directory, const char* path, char* buffer, size_t size) noexcept {
  static const auto real = Real<ssize_t (*)(int, const char*, char*, size_t)>("readlinkat");
  const Fault fault = Begin("readlinkat", path);
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  return real(directory, path, buffer, size);
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) noexcept {
  static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  const Fault fault = Begin("linkat", to);
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(fromDirectory, from, toDirectory, to, flags);
}

ssize_t flistxattr(int handle, char* names, size_t size) noexcept {
  static const auto real = Real<ssize_t (*)(int, char*, size_t)>("flistxattr");
  const Fault fault = Begin("flistxattr", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  return real(handle, names, size);
}

ssize_t fgetxattr(int handle, const char* name, void* value, size_t size) noexcept {
  static const auto real = Real<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
  const Fault fault = Begin("fgetxattr", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, ssize_t(-1));
  return real(handle, name, value, size);
}

int fsetxattr(int handle, const char* name, const void* value, size_t size, int flags) noexcept {
  static const auto real = Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
  const Fault fault = Begin("fsetxattr", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, name, value, size, flags);
}

int fremovexattr(int handle, const char* name) noexcept {
  static const auto real = Real<int (*)(int, const char*)>("fremovexattr");
  const Fault fault = Begin("fremovexattr", TargetOf(handle));
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handle, name);
}

// Every wait: a pause has no handle, a wait for a stream names it. A break sent just before it comes while the
// tool holds its signals, and must end the wait that lets them in.
int ppoll(struct pollfd* handles, nfds_t count, const struct timespec* bound, const sigset_t* mask) {
  static const auto real = Real<int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*)>("ppoll");
  const Fault fault = Begin("ppoll", count > 0 ? TargetOf(handles[0].fd) : "");
  if (fault.action == Action::Fail) return Failing(fault, -1);
  return real(handles, count, bound, mask);
}

ssize_t preadv2(int handle, const struct iovec* parts, int count, off_t offset, int flags) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("preadv2");
  return Transfer(true, handle, parts, count,
                  [&](const struct iovec* p, int n) { return real(handle, p, n, offset, flags); });
}

ssize_t preadv64v2(int handle, const struct iovec* parts, int count, off64_t offset, int flags) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off64_t, int)>("preadv64v2");
  return Transfer(true, handle, parts, count,
                  [&](const struct iovec* p, int n) { return real(handle, p, n, offset, flags); });
}

ssize_t pwritev2(int handle, const struct iovec* parts, int count, off_t offset, int flags) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("pwritev2");
  return Transfer(false, handle, parts, count,
                  [&](const struct iovec* p, int n) { return real(handle, p, n, offset, flags); });
}

ssize_t pwritev64v2(int handle, const struct iovec* parts, int count, off64_t offset, int flags) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off64_t, int)>("pwritev64v2");
  return Transfer(false, handle, parts, count,
                  [&](const struct iovec* p, int n) { return real(handle, p, n, offset, flags); });
}

// The tool ends with _exit, which runs no destructor: the report is written here.
[[noreturn]] void _exit(int status) {
  static const auto real = Real<void (*)(int)>("_exit");
  char code[16];
  std::snprintf(code, sizeof code, "%d", status);
  Begin("_exit", code);
  Report();
  real(status);
  __builtin_unreachable();
}

}  // extern "C"
