// CheckPendingError, RunError, ExitProgram and the exit sequence that every end of the program goes through.
#include "runtime/RunError.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "runtime/ErrorLocation.h"
#include "runtime/ErrorNumbers.h"
#include "runtime/PendingError.h"
#include "runtime/Signals.h"
#include "runtime/StandardError.h"
#include "runtime/TextFile.h"

namespace {

// The report goes straight to handle 1, after standard output's buffer, in one request.
void WriteReport(unsigned status, ErrorLocation location) {
  static const char Hex[] = "0123456789ABCDEF";
  char report[64];
  unsigned n = 0;
  for (const char c : std::string_view("Runtime error ")) report[n++] = c;
  report[n++] = char('0' + status / 100 % 10);
  report[n++] = char('0' + status / 10 % 10);
  report[n++] = char('0' + status % 10);
  for (const char c : std::string_view(" at ")) report[n++] = c;
  for (int shift = 12; shift >= 0; shift -= 4) report[n++] = Hex[(location.file >> shift) & 15];
  report[n++] = ':';
  for (int shift = 12; shift >= 0; shift -= 4) report[n++] = Hex[(location.line >> shift) & 15];
  report[n++] = '.';
  report[n++] = '\r';
  report[n++] = '\n';
  unsigned done = 0;
  while (done < n) {
    const ssize_t written = write(STDOUT_FILENO, report + done, n - done);
    if (written > 0) {
      done += unsigned(written);
    } else if (!(written < 0 && errno == EINTR)) {
      break;
    }
  }
}

void ExplainOnStandardError(unsigned number, const FailureDetail& detail) {
  ErrorLine line;
  line.Add(detail.action);
  if (!detail.file.empty()) {
    line.Add(" ").AddQuoted(detail.file);
  } else if (*detail.stream != '\0') {
    line.Add(" ").Add(detail.stream);
  }
  line.Add(detail.suffix);
  if (detail.systemError != 0) line.Add(": ").Add(strerror(detail.systemError));
  line.Add(" (error ").AddNumber(number).Add(")").Write();
}

[[noreturn]] void ExitSequence(unsigned status, const ErrorLocation* location, const FailureDetail& detail) {
  MarkExiting();
  // Taken first: the closing of the standard streams may record failures of its own, which are not reported.
  const FailureDetail reported = detail;
  // The index file's unfinished work is undone first: what follows may fail or block on standard output.
  if (status != 0) AbandonOpenOutput();
  CloseFile(StandardInput);
  CloseFile(StandardOutput);
  if (location != nullptr) {
    WriteReport(status & 0xFF, *location);
    ExplainOnStandardError(status & 0xFF, reported);
  }
  DieByHandledSignal();
  _exit(int(status & 0xFF));
}

}  // namespace

void ActOnPending(const char* file, unsigned line) {
  PollSignals();
  if (PendingError != 0) RunError(PendingError, file, line);
}

void RunError(unsigned number, const char* file, unsigned line) {
  const ErrorLocation location = LocationOf(file, line);
  FailureDetail detail = PendingFailure;
  if (number == ErrorNumber::OutOfMemory) detail = FailureDetail{"out of memory", {}, "", "", 0};
  ExitSequence(number, &location, detail);
}

void ExitProgram(unsigned status) { ExitSequence(status, nullptr, FailureDetail{}); }
