// Locks, terminals and FIFOs held by the test as the other end of a run's wait.
#include "tests/support/OtherEnd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

// Waits while another process holds the lock. A flock lock belongs to the open file, which forked
// children share, so O_CLOEXEC keeps an executed program from holding it on.
HeldLock::HeldLock(const std::string& path) : handle(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (handle < 0 || flock(handle, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
}

HeldLock::~HeldLock() { close(handle); }

// Goes by device and inode, not by name, so any path to the same file will do; a file that is not
// there counts as not locked.
bool HoldsLock(pid_t pid, const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  char file[64];
  // Device numbers in hexadecimal, the inode in decimal: major 0, minor 42 and inode 5678 give
  // "00:2a:5678".
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  // "1: FLOCK  ADVISORY  WRITE 1234 00:2a:5678 0 EOF"; a waiter's line has "->" after the number.
  std::istringstream locks(ReadWholeFile("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, holder, lockedFile;
    // On a waiter's line the "->" lands in kind, so the comparison below passes over it.
    if (!(words >> number >> kind >> mode >> access >> holder >> lockedFile)) continue;
    if (kind == "FLOCK" && holder == std::to_string(pid) && lockedFile == file) return true;
  }
  return false;
}

namespace {

// A terminal that cannot be made: the step and the system's word for it, and nothing left open.
[[noreturn]] void Refused(const char* step, int master, int slave) {
  // Taken before the closes, which may change errno.
  const std::string why = std::string(step) + ": " + std::strerror(errno);
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
  throw std::runtime_error(why);
}

}  // namespace

Terminal::Terminal() {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave side can be opened only after it has been granted and unlocked.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Refused("no terminal", master, -1);
  char name[64];
  if (ptsname_r(master, name, sizeof name) != 0) Refused("no terminal's name", master, -1);
  path = name;
  // Kept open by the test too: once the last slave handle closes, reading the master fails with
  // EIO on Linux.
  slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (slave < 0 || tcgetattr(slave, &mode) != 0) Refused("no terminal's other side", master, slave);
  cfmakeraw(&mode);
  if (tcsetattr(slave, TCSANOW, &mode) != 0) Refused("no raw terminal", master, slave);
}

std::string WhyNoTerminal() {
  // Makes a whole terminal once and lets it go again; later calls return the same answer.
  static const std::string why = [] {
    try {
      const Terminal terminal;
      return std::string();
    } catch (const std::exception& refused) {
      return std::string(refused.what()) + " (is /dev/pts mounted?)";
    }
  }();
  return why;
}

Terminal::~Terminal() {
  close(slave);
  close(master);
}

std::string ReadFifoToEnd(const std::string& path, std::chrono::milliseconds limit) {
  // Opened without a writer, the FIFO tells of no hang-up until a writer has come and gone.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) throw std::runtime_error("cannot open the FIFO " + path);
  // One deadline for the whole text, so a writer that keeps sending slowly runs out of time as
  // well.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  char chunk[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{reader, POLLIN, 0};
    // With no time left poll is not called: a negative timeout would make it wait forever.
    const int ready = left.count() > 0 ? poll(&watched, 1, int(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      close(reader);
      throw std::runtime_error("no writer finished with the FIFO " + path);
    }
    // Read only after poll has reported something, because a FIFO without a writer reads as ended
    // at once, which would pass for an empty text.
    const ssize_t n = read(reader, chunk, sizeof chunk);
    if (n > 0) text.append(chunk, std::size_t(n));
    if (n == 0) break;
  }
  close(reader);
  return text;
}

// Asks for the count without taking any bytes; 0 also stands for a handle that cannot tell.
std::size_t Unread(int handle) {
  int count = 0;
  return ioctl(handle, FIONREAD, &count) == 0 ? std::size_t(count) : 0;
}
