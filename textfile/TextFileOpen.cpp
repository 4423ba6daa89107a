// Binding and opening TextFiles, and where a failure below their operations becomes the pending one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/StandardError.h"
#include "errors/ErrorNumbers.h"
#include "errors/PendingError.h"
#include "system/StandardHandles.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFileInternal.h"

TextFile StandardInput;
TextFile StandardOutput;

namespace {

// The file that the command works on, named when memory runs out.
const TextFile* CommandFile = nullptr;

const char* StreamOf(const TextFile& file) {
  return file.state == FileState::Reading ? "standard input" : "standard output";
}

// A FIFO opened for writing before its reader came (ENXIO), or a file that another program holds a lease on
// (EWOULDBLOCK, while the lease is being broken): what only the other process can end, and is waited for.
bool WorthAnotherAttempt(const TextFile& file, int e) {
  if (e == EWOULDBLOCK) return true;
  struct stat info;
  return e == ENXIO && System::StatusOfPath(file.name.c_str(), info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace

Failure BeginOpening(TextFile& file, FileState wanted) {
  if (file.state == FileState::NeverBound) return Failure{ErrorNumber::NotBound, 0, "cannot open"};
  file.state = wanted;
  // Each opening decides all this anew, whether its target is a terminal too: a replacement never is.
  file.position = 0;
  file.stream = false;
  file.reading = ReadState{};
  file.writing = WriteState{};
  file.replacing = Replacement{};
  return {};
}

bool ReadyFor(TextFile& file, FileState state) {
  if (PendingError != 0) return false;
  if (file.state == state) return true;
  if (state == FileState::Reading) {
    Settle(file, Failure{ErrorNumber::NotOpenForReading, 0, "cannot read", " (it is not open for reading)"});
  } else {
    Settle(file, Failure{ErrorNumber::NotOpenForWriting, 0, "cannot write", " (it is not open for writing)"});
  }
  return false;
}

Failure StopReadingForSignal() {
  if (!SignalPending()) return {};
  return SystemFailed(EINTR, Request::Read, "cannot read");
}

Failure OpeningFailed(TextFile& file, int e, const char* suffix) {
  file.state = FileState::Closed;
  file.handle = -1;
  return Failure{OpenErrorNumber(e, file.name), e, "cannot open", suffix};
}

int OpenByName(const TextFile& file, int flags) {
  // Never a blocking open: a FIFO's would wait for its other end outside the one atomic wait. A stream stays
  // non-blocking, its own open file description being this run's; OpenLocked gives a file back its blocking.
  Attempts attempts;
  for (;;) {
    const int handle = System::Open(file.name.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (handle >= 0 || !WorthAnotherAttempt(file, errno)) return handle;
    if (!PauseBeforeAttempt(attempts)) return -1;
  }
}

bool PauseBeforeAttempt(Attempts& attempts) {
  if (System::Pause(attempts.pause) != 0) return false;
  attempts.waited += attempts.pause;
  attempts.pause = attempts.pause * 2 < Attempts::LongestPause ? attempts.pause * 2 : Attempts::LongestPause;
  return true;
}

void ShareStandardOutput(TextFile& file) {
  file.writing.shared = &StandardOutput;
  file.handle = STDOUT_FILENO;
  file.writing.toTerminal = StandardOutput.writing.toTerminal;
}

void Settle(TextFile& file, const Failure& failure) { SettleOn(file.name, failure, StreamOf(file)); }

bool CloseHandle(int handle) { return handle <= STDERR_FILENO || System::Close(handle) == 0; }

Failure ClosedAtStartFailure(const char* action) {
  return Failure{ErrorNumber::InvalidHandle, EBADF, action, " (it was closed when the program started)"};
}

void Bind(TextFile& file, std::string_view name) {
  if (&file != &StandardInput && &file != &StandardOutput) CommandFile = &file;
  ReleaseLock(file);
  file.name.assign(name);
  file.handle = -1;
  file.state = FileState::Closed;
  file.position = 0;
  file.reading = ReadState{};
}

void OpenForReading(TextFile& file) {
  if (const Failure failure = CloseBeforeOpening(file)) Settle(file, failure);
  if (const Failure failure = BeginOpening(file, FileState::Reading)) return Settle(file, failure);
  if (file.name.empty()) {
    file.handle = STDIN_FILENO;
    file.stream = StandardHandleIsStream(STDIN_FILENO);
    // An index typed in would otherwise look like a run that hangs: the terminal waits for its end.
    if (&file != &StandardInput && System::IsTerminal(STDIN_FILENO)) {
      ErrorLine().Add("reading the index from the terminal; end it with Ctrl-D").Write();
    }
    return;
  }
  struct stat info;
  if (const Failure f = OpenLocked(file, O_RDONLY, " for reading", info, file.handle)) return Settle(file, f);
  // Linux opens a directory for reading; it is no text file.
  if (S_ISDIR(info.st_mode)) {
    CloseHandle(file.handle);
    return Settle(file, OpeningFailed(file, EISDIR, " for reading"));
  }
  file.reading.regular = S_ISREG(info.st_mode);
  if (file.reading.regular) {
    file.reading.sizeAtOpen = std::uint64_t(info.st_size);
    file.reading.atOpen = MappedFromOf(info);
  }
}

void OpenStandardOutput() {
  TextFile& file = StandardOutput;
  if (const Failure failure = CloseBeforeOpening(file)) Settle(file, failure);
  if (const Failure failure = BeginOpening(file, FileState::Writing)) return Settle(file, failure);
  file.mode = WriteMode::Output;
  file.handle = STDOUT_FILENO;
  file.stream = StandardHandleIsStream(STDOUT_FILENO);
  file.writing.toTerminal = System::IsTerminal(STDOUT_FILENO);
}

void OpenForAppending(TextFile& file) {
  // What this run read of the file, when it read it to its end.
  const bool wasRead = file.state == FileState::Reading && file.reading.dataEnded;
  const std::uint64_t lengthRead = file.reading.offset;
  const bool markMet = file.reading.markChecked;
  if (const Failure failure = CloseBeforeOpening(file)) Settle(file, failure);
  if (const Failure failure = BeginOpening(file, FileState::Writing)) return Settle(file, failure);
  file.mode = WriteMode::Append;
  if (file.name.empty()) return ShareStandardOutput(file);
  // A FIFO is opened for writing only: opened for both, this run would hold the reading end that the new lines
  // are meant for, and block once the pipe is full. A regular file is read for the end of its text.
  struct stat info;
  const bool stream =
      file.lock.handle < 0 && System::StatusOfPath(file.name.c_str(), info) == 0 && !S_ISREG(info.st_mode);
  const int flags = (stream ? O_WRONLY : O_RDWR) | O_APPEND;
  if (const Failure f = OpenLocked(file, flags, " for appending", info, file.handle)) return Settle(file, f);
  file.writing.toTerminal = System::IsTerminal(file.handle);
  if (!S_ISREG(info.st_mode)) return;
  if (const Failure failure = FindAppendPoint(file, wasRead, lengthRead, markMet)) Settle(file, failure);
}

FailureDetail OutOfMemoryDetail() {
  if (CommandFile == nullptr) return FailureDetail{"out of memory", {}, "", "", 0};
  return FailureDetail{"out of memory while working on", CommandFile->name, "standard input", "", 0};
}
