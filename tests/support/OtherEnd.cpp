// Locks and FIFOs held by the test as the other end of a run's wait.
#include "tests/support/OtherEnd.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

HeldLock::HeldLock(const std::string& path) : handle(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (handle < 0 || flock(handle, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
}

HeldLock::~HeldLock() { close(handle); }

std::string ReadFifoToEnd(const std::string& path, std::chrono::milliseconds limit) {
  // Opened without a writer, the FIFO tells of no hang-up until a writer has come and gone.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) throw std::runtime_error("cannot open the FIFO " + path);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  char chunk[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{reader, POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&watched, 1, int(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      close(reader);
      throw std::runtime_error("no writer finished with the FIFO " + path);
    }
    const ssize_t n = read(reader, chunk, sizeof chunk);
    if (n > 0) text.append(chunk, std::size_t(n));
    if (n == 0) break;
  }
  close(reader);
  return text;
}
