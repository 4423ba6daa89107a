// The other ends of what a run waits for: a lock that the test holds, a terminal, a FIFO that the test reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>

// Holds the lock on the file at path as another run would (flock(1) takes the same lock), until it is destroyed.
struct HeldLock {
  int handle;
  explicit HeldLock(const std::string& path);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
};

// Whether process pid holds a flock(2) lock on the file at path, as /proc/locks shows.
bool HoldsLock(pid_t pid, const std::string& path);

// A terminal for a run's standard input or output (RunOptions' inputPath or outputPath is its path): the test holds
// the master side, and the terminal is raw, so that nothing is echoed or translated.
struct Terminal {
  int master = -1;
  int slave = -1;
  std::string path;
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
};

// Whether a pseudo-terminal can be had here: empty where it can, else why not (a chroot without /dev/pts mounted).
std::string WhyNoTerminal();

// What the next writer of the FIFO at path sends, until it closes its end: the FIFO is opened without waiting, so
// that a writer that never comes fails the test after limit (it throws) instead of hanging it.
std::string ReadFifoToEnd(const std::string& path, std::chrono::milliseconds limit);

// The bytes that wait in a pipe or FIFO for its reader, seen from the reading end.
std::size_t Unread(int handle);
