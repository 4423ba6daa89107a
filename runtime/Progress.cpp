// The status line: a thread that wakes a few times a second, and draws what the counters say over the line it drew
// before, once the run has taken half a second. The main thread takes the line away before it writes to the
// terminal itself.
#include "runtime/Progress.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <cstdarg>
#include <algorithm>
#include <unistd.h>

#include "system/System.h"
#include "system/Threads.h"

ProgressCounters Counted;

namespace {

constexpr std::uint64_t ShowAfter = 500'000'000;  // nanoseconds of run time
constexpr auto Refresh = std::chrono::milliseconds(200);
constexpr std::size_t LineBytes = 512;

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
  std::size_t shown = 0;   // the status line's length on the terminal, 0 when there is none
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

// Text built in a fixed buffer, cut where it is full.
struct Text {
  char bytes[LineBytes];
  std::size_t length = 0;

  Text& Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(bytes + length, sizeof bytes - length, format, arguments);
    va_end(arguments);
    if (n > 0) length = std::min(length + std::size_t(n), sizeof bytes - 1);
    return *this;
  }
  // "812 MB", "1.2 GB", "4 KB": a size as people read it.
  Text& Size(std::uint64_t bytes) {
    const double gigabytes = double(bytes) / double(std::uint64_t(1) << 30);
    if (gigabytes >= 10) return Add("%.0f GB", gigabytes);
    if (gigabytes >= 1) return Add("%.1f GB", gigabytes);
    if (bytes >= (std::uint64_t(1) << 20)) return Add("%llu MB", static_cast<unsigned long long>(bytes >> 20));
    return Add("%llu KB", static_cast<unsigned long long>(bytes >> 10));
  }
  // "1,234,567": a count with its thousands marked.
  Text& Count(std::uint64_t count) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(count));
    for (int i = 0; i < n; ++i) {
      if (i > 0 && (n - i) % 3 == 0) Add(",");
      Add("%c", digits[i]);
    }
    return *this;
  }
  Text& Name() { return Line.name[0] == '\0' ? Add("the standard streams") : Add("'%s'", Line.name); }
};

// What the line says now, after "tolvenix: "; false when there is nothing to say.
bool Compose(Text& text, std::uint64_t now) {
  const std::uint64_t done = CounterOf(Line.step) - Line.base;
  const double seconds = double(now - Line.stepBegan) / 1e9;
  const double rate = seconds > 0.2 ? double(done) / seconds : 0;
  const auto amount = [&](const char* verb) {
    text.Add("%s ", verb).Name().Add(": ").Size(done);
    if (Line.total > 0) text.Add(" of ").Size(Line.total);
    if (rate > 0) text.Add(" (").Size(std::uint64_t(rate)).Add("/s)");
  };
  switch (Line.step) {
    case Step::None: return false;
    case Step::Waiting: text.Add("waiting for another run that holds ").Name().Add(": %.0f s", seconds); break;
    case Step::Reading: amount("reading"); break;
    case Step::Sorting: text.Add("sorting the ").Count(Line.total).Add(" lines of ").Name(); break;
    case Step::Scanning:
      text.Add("scanning ").Name().Add(": ").Count(done).Add(" entries");
      if (rate > 0) text.Add(" (").Count(std::uint64_t(rate)).Add(" a second)");
      break;
    case Step::Writing: amount("writing"); break;
    case Step::Merging: amount("merging the runs of"); break;
    case Step::Dealing: amount("dealing into parts the keys of"); break;
    case Step::Parts:
      text.Add("listing ").Name().Add(" in parts: part ").Count(std::min(done + 1, Line.total)).Add(" of ");
      text.Count(Line.total);
      break;
  }
  return true;
}

void Blank(std::size_t count) {
  char spaces[64];
  std::memset(spaces, ' ', sizeof spaces);
  for (; count > 0; count -= std::min(count, sizeof spaces)) {
    System::WriteAll(STDERR_FILENO, spaces, std::min(count, sizeof spaces));
  }
}

// With the lock held: the line drawn over the last one, as wide as the terminal lets it be. A run in the background
// of its terminal draws nothing there; a line it drew before it went there is left as it is.
void Draw(std::uint64_t now) {
  if (!System::InTerminalForeground(STDERR_FILENO)) {
    Line.shown = 0;
    return;
  }
  Text text;
  text.Add("\rtolvenix: ");
  if (!Compose(text, now)) return;
  const unsigned columns = System::TerminalColumns(STDERR_FILENO);
  const std::size_t room = std::min<std::size_t>(columns > 1 ? columns - 1 : 79, LineBytes - 2) + 1;
  const std::size_t length = std::min(text.length, room);
  System::WriteAll(STDERR_FILENO, text.bytes, length);
  if (length - 1 < Line.shown) Blank(Line.shown - (length - 1));
  Line.shown = length - 1;
}

// With the lock held.
void Erase() {
  if (Line.shown == 0) return;
  if (!System::InTerminalForeground(STDERR_FILENO)) {
    Line.shown = 0;
    return;
  }
  System::WriteAll(STDERR_FILENO, "\r", 1);
  Blank(Line.shown);
  System::WriteAll(STDERR_FILENO, "\r", 1);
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

void StopProgress() {
  if (!Line.started) return;
  {
    const std::lock_guard<std::mutex> held(Line.lock);
    Line.stopping = true;
    Erase();
  }
  Line.wake.notify_all();
  JoinWorker(Line.thread);
  Line.started = false;
}

bool ToATerminal() { return Line.wanted && System::InTerminalForeground(STDERR_FILENO); }
