// ActOnPending (what CheckPendingError calls), RunError, OutOfMemory, ExitProgram and the exit sequence of every end.
#include "run/RunError.h"

#include <csignal>
#include <cstring>

#include "console/Progress.h"
#include "console/StandardError.h"
#include "errors/ErrorNumbers.h"
#include "errors/PendingError.h"
#include "run/ErrorLocation.h"
#include "system/Signals.h"
#include "system/StandardHandles.h"
#include "system/System.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFile.h"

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
  for (const char c : LineEnd) report[n++] = c;
  System::WriteAll(STDOUT_FILENO, report, n, StandardHandleIsStream(STDOUT_FILENO));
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

// Every end of the program: the index file's unfinished work undone, the standard streams sent, the report. The
// clean-up of the index runs with the signals held, so no signal cuts it short; a run that SIGTERM or SIGHUP ended
// then dies by that signal.
[[noreturn]] void ExitSequence(unsigned status, const ErrorLocation* location, const FailureDetail& detail,
                               int signal) {
  // Taken first: the closing of the standard streams may record failures of its own, which are not reported.
  const FailureDetail reported = detail;
  StopProgress(signal == SIGINT ? RunEnd::Break : RunEnd::Normal);
  // The index file's unfinished work is undone first: what follows may fail or wait on standard output.
  if (status != 0) {
    const HeldSignals held;
    AbandonOpenOutput();
  }
  // A reader that takes nothing more cannot hold the end back: a signal ends the wait for it, and after one the
  // standard streams get only what they take at once.
  CloseFile(StandardInput);
  CloseFile(StandardOutput);
  if (location != nullptr) {
    WriteReport(status & 0xFF, *location);
    ExplainOnStandardError(status & 0xFF, reported);
  }
  DieBySignal(signal);
  System::Exit(int(status & 0xFF));
}

}  // namespace

void ActOnPending(const char* file, unsigned line) {
  // A signal comes first: a failure that it caused (an interrupted call) is no failure to report.
  if (const int signal = PendingSignal.load(std::memory_order_relaxed); signal != 0) {
    ExitSequence(255, nullptr, FailureDetail{}, signal);
  }
  if (PendingError == 0) return;
  if (PendingFailure.askedIn != nullptr) RunError(PendingError, PendingFailure.askedIn, PendingFailure.askedAt);
  RunError(PendingError, file, line);
}

void RunError(unsigned number, const char* file, unsigned line) {
  const ErrorLocation location = LocationOf(file, line);
  FailureDetail detail = PendingFailure;
  if (number == ErrorNumber::OutOfMemory) detail = OutOfMemoryDetail();
  ExitSequence(number, &location, detail, 0);
}

void OutOfMemory(const char* file, unsigned line) { RunError(ErrorNumber::OutOfMemory, file, line); }

void ExitProgram(unsigned status) { ExitSequence(status, nullptr, FailureDetail{}, 0); }
