// The one atomic wait of System.h and the reads and writes of streams that go through it.
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "system/Repeated.h"
#include "system/System.h"

namespace {

// The errno of a transfer that RWF_NOWAIT cannot be given to: a terminal, a FIFO, a device, an older kernel.
bool NoWaitRefused(int e) { return e == EOPNOTSUPP || e == ENOSYS; }

}  // namespace

namespace System {

int Wait(int handle, short events, long milliseconds) {
  pollfd watched{handle, events, 0};
  const nfds_t count = handle >= 0 ? 1 : 0;
  if (milliseconds == 0) {
    const timespec none{0, 0};
    const int ready = ppoll(&watched, count, &none, nullptr);
    return ready > 0 ? 1 : ready;
  }
  const std::uint64_t start = MonotonicNanoseconds();
  const HeldSignals held;
  for (;;) {
    // Held, a signal that comes now stays pending until ppoll lets it in, and then ends the wait.
    if (SignalPending()) {
      errno = EINTR;
      return -1;
    }
    long rest = milliseconds;
    if (milliseconds > 0) {
      rest = milliseconds - long((MonotonicNanoseconds() - start) / 1000000);
      if (rest <= 0) return 0;
    }
    const timespec bound{rest / 1000, rest % 1000 * 1000000};
    const int ready = ppoll(&watched, count, milliseconds < 0 ? nullptr : &bound, &held.saved);
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

bool IsStream(const struct stat& info) {
  return S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode);
}

ssize_t ReadStream(int handle, void* buffer, std::size_t size) {
  iovec into{buffer, size};
  bool ready = false;
  for (;;) {
    if (!ready && Wait(handle, POLLIN, -1) < 0) return -1;
    ready = false;
    ssize_t n = preadv2(handle, &into, 1, -1, RWF_NOWAIT);
    if (n < 0 && NoWaitRefused(errno)) n = read(handle, buffer, size);
    if (n >= 0) return n;
    // Ready, and yet nothing to take: another reader took it first, or a device's readiness says little. A pause
    // keeps the next wait from turning into a spin.
    if (errno == EAGAIN) {
      if (Pause(1) != 0) return -1;
      continue;
    }
    if (errno != EINTR || SignalPending()) return -1;
    // Interrupted before it took anything: the stream is as ready as it was, and the read is made again at once (a
    // wait between would let a signal at every call interrupt the read for ever).
    ready = true;
  }
}

ssize_t WriteStream(int handle, const void* data, std::size_t size) {
  iovec from{const_cast<void*>(data), size};
  for (;;) {
    ssize_t n = pwritev2(handle, &from, 1, -1, RWF_NOWAIT);
    if (n < 0 && NoWaitRefused(errno)) {
      // A FIFO or a terminal of the caller's cannot be told not to wait: the write follows a look that found it
      // ready, and is of PIPE_BUF bytes at most, which a ready FIFO takes at once (a terminal as a rule too),
      // unless another writer filled it in between.
      if (Wait(handle, POLLOUT, 0) != 1 && Wait(handle, POLLOUT, -1) < 0) return -1;
      n = write(handle, data, size < PIPE_BUF ? size : PIPE_BUF);
    }
    if (n >= 0) return n;
    if (errno == EAGAIN) {
      if (Wait(handle, POLLOUT, -1) < 0) return -1;
      continue;
    }
    if (errno != EINTR || SignalPending()) return -1;
  }
}

int SetBlocking(int handle, bool blocking) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0) return -1;
  return Repeated([&] { return fcntl(handle, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK); });
}

int Pause(long milliseconds) { return Wait(-1, 0, milliseconds) < 0 ? -1 : 0; }

}  // namespace System
