// The system calls of System.h for files, directories, memory and the process; the waits are SystemWait.cpp's.
#include "system/System.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "system/Repeated.h"

namespace System {

// Wraps Linux calls so that callers get a plain result and errno, most of them through Repeated,
// which runs the given lambda again after an interruption. WriteAll, ReadAllAt and WriteAllAt loop
// over single transfers and keep their own count of bytes done. Values other than a status come
// back through references, or as a fixed answer where the system gives none. Apart from errno,
// which the caller must read before its next call, nothing is remembered between calls.
int Open(const char* path, int flags, mode_t mode) {
  return Repeated([&] { return open(path, flags, mode); });
}

int OpenAt(int directory, const char* path, int flags, mode_t mode) {
  return Repeated([&] { return openat(directory, path, flags, mode); });
}

int Close(int handle) { return close(handle) == 0 || errno == EINTR ? 0 : -1; }

int Duplicate(int handle) {
  // Takes the lowest free number from 3 up, so the copy cannot land in the place of a standard
  // handle that is closed.
  return Repeated([&] { return fcntl(handle, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); });
}

int DuplicateTo(int handle, int target) {
  // dup2 closes what target had open without reporting it, and the new target stays open across
  // exec.
  return Repeated([&] { return dup2(handle, target); });
}

bool IsOpen(int handle) { return fcntl(handle, F_GETFD) != -1 || errno != EBADF; }

bool IsTerminal(int handle) { return isatty(handle) == 1; }

unsigned TerminalColumns(int handle) {
  winsize size{};
  return ioctl(handle, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool InTerminalForeground(int handle) {
  pid_t foreground = 0;
  // A terminal that is not the process's controlling one (ENOTTY) has no foreground that the process is out of.
  return ioctl(handle, TIOCGPGRP, &foreground) != 0 || foreground == getpgrp();
}

ssize_t Read(int handle, void* buffer, std::size_t size) {
  return Repeated([&] { return read(handle, buffer, size); });
}

ssize_t ReadAt(int handle, void* buffer, std::size_t size, off_t offset) {
  return Repeated([&] { return pread(handle, buffer, size, offset); });
}

std::size_t WriteAll(int handle, const void* data, std::size_t size, bool stream) {
  // A caught signal does not cut a write to a regular file short: one call of gigabytes (a long line) would hold a
  // break back for seconds. So a large write goes in parts, and a signal to act on stops it between them.
  constexpr std::size_t Part = std::size_t(2) << 20;
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // Not looked at before the first part, so a call made with a signal already pending still
    // tries once: 5 MB goes as 2, 2 and 1 MB, with a look before the second and the third.
    if (done > 0 && SignalPending()) {
      errno = EINTR;
      break;
    }
    const std::size_t part = size - done < Part ? size - done : Part;
    const ssize_t written =
        stream ? WriteStream(handle, bytes + done, part) : Repeated([&] { return write(handle, bytes + done, part); });
    // A failure after some parts still returns their count; the caller learns of it by comparing
    // with size and then reads errno.
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      break;
    }
    done += std::size_t(written);
  }
  return done;
}

ssize_t ReadAllAt(int handle, void* buffer, std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    // Asking for 100 bytes at offset 40 of a 100-byte file gets 60, then 0 at the end, and returns
    // 60. An error instead gives -1, and the count so far is lost.
    const ssize_t n = ReadAt(handle, static_cast<char*>(buffer) + got, size - got, offset + off_t(got));
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return ssize_t(got);
}

int WriteAllAt(int handle, const void* data, std::size_t size, off_t offset) {
  for (std::size_t done = 0; done < size;) {
    const char* from = static_cast<const char*>(data) + done;
    // pwrite leaves the handle's position alone. The handle must not be open with O_APPEND, since
    // Linux then appends whatever the offset says.
    const ssize_t n = Repeated([&] { return pwrite(handle, from, size - done, offset + off_t(done)); });
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return -1;
    }
    done += std::size_t(n);
  }
  return 0;
}

off_t SeekTo(int handle, off_t offset) {
  return Repeated([&] { return lseek(handle, offset, SEEK_SET); });
}

off_t Position(int handle) {
  return Repeated([&] { return lseek(handle, 0, SEEK_CUR); });
}

int Truncate(int handle, off_t length) {
  return Repeated([&] { return ftruncate(handle, length); });
}

int Reserve(int handle, off_t length) {
  return Repeated([&] { return fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, length); });
}

int Sync(int handle) {
  // errno is looked at only when the call failed, so a stale EINVAL cannot matter.
  return Repeated([&] { return fsync(handle); }) == 0 || errno == EINVAL ? 0 : -1;
}

int DataSync(int handle) {
  return Repeated([&] { return fdatasync(handle); }) == 0 || errno == EINVAL ? 0 : -1;
}

int StartWriteBack(int handle, off_t from, off_t count) {
  // A count of 0 means through to the end of the file.
  return Repeated([&] { return sync_file_range(handle, from, count, SYNC_FILE_RANGE_WRITE); });
}

ssize_t ReadDirectory(int handle, void* buffer, std::size_t size) {
  return Repeated([&] { return getdents64(handle, buffer, size); });
}

off_t SeekToEnd(int handle) {
  return Repeated([&] { return lseek(handle, 0, SEEK_END); });
}

off_t FirstHole(int handle) {
  // This moves the handle's position to the hole, so a caller that goes on with Read must seek
  // first.
  return Repeated([&] { return lseek(handle, 0, SEEK_HOLE); });
}

int FileSystemType(int handle, std::uint64_t& type) {
  struct statfs info {};
  const int result = Repeated([&] { return fstatfs(handle, &info); });
  type = std::uint64_t(info.f_type);
  return result;
}

int InodeFlags(int handle, unsigned& flags) {
  int value = 0;
  const int result = Repeated([&] { return ioctl(handle, FS_IOC_GETFLAGS, &value); });
  flags = unsigned(value);
  return result;
}

int InodeGeneration(int handle, std::uint32_t& generation) {
  // The request is declared for a long, which a file system that passes it on to its server (FUSE) fills whole,
  // though ext4 and its like write an int at its start: room for the long, the int taken from its start.
  long room = 0;
  const int result = Repeated([&] { return ioctl(handle, FS_IOC_GETVERSION, &room); });
  int value;
  // Copied as bytes, because reading a long through an int pointer breaks the aliasing rules.
  std::memcpy(&value, &room, sizeof value);
  generation = std::uint32_t(value);
  return result;
}

int BirthTime(int handle, std::int64_t& seconds, std::uint32_t& nanoseconds) {
  struct statx info;
  // The empty path with AT_EMPTY_PATH makes statx describe the open handle itself.
  if (Repeated([&] { return statx(handle, "", AT_EMPTY_PATH, STATX_BTIME, &info); }) != 0) return -1;
  // statx succeeds even where the birth time is not kept; only the mask tells whether the field
  // was filled.
  if ((info.stx_mask & STATX_BTIME) == 0) {
    errno = ENODATA;
    return -1;
  }
  seconds = info.stx_btime.tv_sec;
  nanoseconds = info.stx_btime.tv_nsec;
  return 0;
}

int Status(int handle, struct stat& info) {
  return Repeated([&] { return fstat(handle, &info); });
}

int StatusOfPath(const char* path, struct stat& info) {
  return Repeated([&] { return stat(path, &info); });
}

int StatusAt(int directory, const char* name, struct stat& info) {
  return Repeated([&] { return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW); });
}

ssize_t ReadLinkAt(int directory, const char* name, char* buffer, std::size_t size) {
  // The link's text comes without a closing zero and is cut silently at size, so a result equal to
  // size may be incomplete.
  return Repeated([&] { return readlinkat(directory, name, buffer, size); });
}

int RenameAt(int directory, const char* from, const char* to) {
  return Repeated([&] { return renameat(directory, from, directory, to); });
}

int LinkHandle(int handle, int directory, const char* name) {
  if (Repeated([&] { return linkat(handle, "", directory, name, AT_EMPTY_PATH); }) == 0) return 0;
  // Linux answers ENOENT when the privilege for an empty path is lacking. Other errors, such as
  // EEXIST for a name already taken, are final.
  if (errno != ENOENT && errno != EPERM) return -1;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", handle);
  // The entry in /proc is a symbolic link, so it must be followed to reach the file. The path is
  // absolute, which leaves AT_FDCWD without effect.
  return Repeated([&] { return linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW); });
}

int UnlinkAt(int directory, const char* name) {
  return Repeated([&] { return unlinkat(directory, name, 0); });
}

int ChangeOwner(int handle, uid_t owner, gid_t group) {
  // A change of owner can clear the set-user-ID and set-group-ID bits, so a caller that sets both
  // changes the mode afterwards.
  return Repeated([&] { return fchown(handle, owner, group); });
}

int ChangeMode(int handle, mode_t mode) {
  return Repeated([&] { return fchmod(handle, mode); });
}

int Lock(int handle, int operation) {
  // The lock belongs to the open file description: a handle from Duplicate shares it, and a second
  // Open of the file does not.
  return Repeated([&] { return flock(handle, operation); });
}

ssize_t ListAttributes(int handle, char* names, std::size_t size) {
  return Repeated([&] { return flistxattr(handle, names, size); });
}

ssize_t GetAttribute(int handle, const char* name, void* value, std::size_t size) {
  return Repeated([&] { return fgetxattr(handle, name, value, size); });
}

int SetAttribute(int handle, const char* name, const void* value, std::size_t size) {
  return Repeated([&] { return fsetxattr(handle, name, value, size, 0); });
}

int RemoveAttribute(int handle, const char* name) {
  return Repeated([&] { return fremovexattr(handle, name); });
}

void* MapMemory(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

// Unmaps whatever lies in the range, file pages put there by MapFileOver included, so one call
// with the whole length frees a mapped text.
void UnmapMemory(void* block, std::size_t bytes) { munmap(block, bytes); }

int MapFileOver(void* at, std::size_t bytes, int handle) {
  // MAP_FIXED replaces the pages already at that place, so the range must lie inside the caller's
  // own block and start on a page boundary. The pointer becomes 0 or -1 because Repeated tests the
  // sign of a result.
  return Repeated(
      [&] { return mmap(at, bytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, handle, 0) == MAP_FAILED ? -1 : 0; });
}

std::size_t PageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? std::size_t(size) : 4096;
}

std::uint64_t AddressSpaceLimit() {
  rlimit limit{};
  // The soft limit is the one the system enforces. A limit that cannot be read counts as none.
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ~std::uint64_t(0);
  return std::uint64_t(limit.rlim_cur);
}

std::uint64_t FileSizeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ~std::uint64_t(0);
  return std::uint64_t(limit.rlim_cur);
}

unsigned UserId() { return unsigned(geteuid()); }

unsigned AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The set has room for 1024 processors; where the kernel's mask needs more, the call fails and
  // the answer is 1.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? unsigned(count) : 1;
}

int ProcessId() { return int(getpid()); }

std::uint64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so the product is made in 64 bits: 5 s and 20 ns give 5000000020.
  return std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
}

std::uint64_t ClockNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
}

// Ends the process at once: no atexit functions or static destructors run, and stdio buffers are
// not flushed.
void Exit(int status) { _exit(status); }

}  // namespace System
