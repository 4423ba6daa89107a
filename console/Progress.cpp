// The status line: a thread that wakes a few times a second, and draws what the counters say over the line it drew
// before, once the run has taken half a second. The main thread takes the line away before it writes to the
// terminal itself.
#include "console/Progress.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "console/StatusText.h"
#include "system/System.h"
#include "system/Threads.h"

ProgressCounters Counted;

namespace {

constexpr std::uint64_t ShowAfter = 500'000'000;  // nanoseconds of run time
constexpr auto Refresh = std::chrono::milliseconds(200);

// Everything below the lock is the terminal's line and what it says; the thread only reads it, and neither side
// takes memory: the thread may not, and the main thread clears the line on its way out after memory ran out.
struct Status {
  bool wanted = false;  // standard error is a terminal
  bool started = false;
  std::uint64_t began = 0;  // the run's start
  WorkerThread thread;
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  Step step = Step::None;
  char name[256] = {};
  std::uint64_t total = 0;
  std::uint64_t stepBegan = 0;
  std::uint64_t base = 0;  // the step's counter when it began
  std::size_t shown = 0;   // the status line's width on the terminal, 0 when there is none; the cursor is after it
};

Status Line;

std::uint64_t CounterOf(Step step) {
  switch (step) {
    case Step::Reading: return Counted.read.load(std::memory_order_relaxed);
    case Step::Scanning: return Counted.scanned.load(std::memory_order_relaxed);
    case Step::Writing:
    case Step::Merging: return Counted.written.load(std::memory_order_relaxed);
    case Step::Dealing: return Counted.dealt.load(std::memory_order_relaxed);
    case Step::Parts: return Counted.parts.load(std::memory_order_relaxed);
    default: return 0;
  }
}

// The terminal echoes a Ctrl-C as "^C" where its cursor stands, right after the line: the line leaves room for it,
// and its removal blanks it too.
constexpr std::size_t EchoRoom = 2;

// Spaces over the first count columns of the line, and the cursor back at its start.
void Blank(std::size_t count) {
  char spaces[64];
  std::memset(spaces, ' ', sizeof spaces);
  System::WriteAll(STDERR_FILENO, "\r", 1);
  for (; count > 0; count -= std::min(count, sizeof spaces)) {
    System::WriteAll(STDERR_FILENO, spaces, std::min(count, sizeof spaces));
  }
  System::WriteAll(STDERR_FILENO, "\r", 1);
}

// With the lock held: the line drawn over the last one, as wide as the terminal lets it be, with the cursor right
// after it, where the terminal would echo a key. Spaces go over what of the last line (and an echo after it) the
// new one does not cover, and the cursor moves back over them. A run in the background of its terminal draws
// nothing there; a line it drew before it went there is left as it is.
void Draw(std::uint64_t now) {
  if (!System::InTerminalForeground(STDERR_FILENO)) {
    Line.shown = 0;
    return;
  }
  const unsigned columns = System::TerminalColumns(STDERR_FILENO);
  const std::size_t width = columns > 0 ? columns : 80;
  // The last column is never written: a terminal that wraps at once would move the line down.
  const std::size_t room = width > 1 + EchoRoom ? width - 1 - EchoRoom : 1;
  const StatusFacts facts{Line.step, Line.name, Line.total, CounterOf(Line.step) - Line.base,
                          double(now - Line.stepBegan) / 1e9};
  StatusText text;
  if (!FitStatus(text, facts, room)) return;
  const std::size_t drawn = text.width;
  // One write: the start of the line, the line, the spaces and the moves back; the last line was no wider.
  char out[3 * sizeof text.bytes + 2 * EchoRoom + 1];
  std::size_t length = 0;
  out[length++] = '\r';
  std::memcpy(out + length, text.bytes, text.length);
  length += text.length;
  const std::size_t covered = Line.shown > 0 ? Line.shown + EchoRoom : 0;
  if (covered > drawn) {
    std::memset(out + length, ' ', covered - drawn);
    std::memset(out + length + covered - drawn, '\b', covered - drawn);
    length += 2 * (covered - drawn);
  }
  System::WriteAll(STDERR_FILENO, out, length);
  Line.shown = drawn;
}

// With the lock held: spaces over the line and the echo after it, and the cursor back at the line's start.
void Erase() {
  if (Line.shown == 0) return;
  if (!System::InTerminalForeground(STDERR_FILENO)) {
    Line.shown = 0;
    return;
  }
  Blank(Line.shown + EchoRoom);
  Line.shown = 0;
}

void Refreshing(void*) {
  std::unique_lock<std::mutex> held(Line.lock);
  while (!Line.stopping) {
    Line.wake.wait_for(held, Refresh);
    if (Line.stopping) break;
    const std::uint64_t now = System::MonotonicNanoseconds();
    if (now - Line.began >= ShowAfter) Draw(now);
  }
}

}  // namespace

void StartProgress() {
  Line.wanted = System::IsTerminal(STDERR_FILENO);
  Line.began = System::MonotonicNanoseconds();
}

void ProgressStep(Step step, std::string_view name, std::uint64_t total) {
  if (!Line.wanted) return;
  // An index typed at the terminal: a line drawn there would stand in the line being typed.
  if (step == Step::Reading && name.empty() && System::IsTerminal(STDIN_FILENO)) step = Step::None;
  {
    const std::lock_guard<std::mutex> held(Line.lock);
    Line.step = step;
    // A name's control bytes would break the line: each shows as '?'.
    const std::size_t length = std::min(name.size(), sizeof Line.name - 1);
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      Line.name[i] = c < 0x20 || c == 0x7F ? '?' : char(c);
    }
    Line.name[length] = '\0';
    Line.total = total;
    Line.stepBegan = System::MonotonicNanoseconds();
    Line.base = CounterOf(step);
  }
  // The thread comes with the first step: a run that ends at once never has one.
  if (!Line.started) Line.started = StartWorker(Line.thread, Refreshing, nullptr);
}

ProgressAside::ProgressAside() {
  if (!Line.started) return;
  Line.lock.lock();
  Erase();
}

ProgressAside::~ProgressAside() {
  if (Line.started) Line.lock.unlock();
}

void StopProgress(RunEnd end) {
  bool shown = false;
  if (Line.started) {
    {
      const std::lock_guard<std::mutex> held(Line.lock);
      Line.stopping = true;
      shown = Line.shown > 0;
      Erase();
    }
    Line.wake.notify_all();
    JoinWorker(Line.thread);
    Line.started = false;
  }
  // With no status line, the "^C" stands at the start of a line (every line the run wrote there has ended), where
  // the shell's prompt would follow it.
  if (end == RunEnd::Break && !shown && ToATerminal()) Blank(EchoRoom);
}

bool ToATerminal() { return Line.wanted && System::InTerminalForeground(STDERR_FILENO); }
