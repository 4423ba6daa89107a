// What the TextFile sources share among themselves; not for the rest of the program.
#pragma once

#include <cerrno>
#include <sys/stat.h>

#include "runtime/Signals.h"
#include "runtime/System.h"
#include "runtime/TextFile.h"

// The first steps of every opening; false when the file was never bound.
bool BeginOpening(TextFile& file, FileState wanted);
void FailOpening(TextFile& file, int systemError, const char* suffix);
// Opens file.name without blocking, waiting (by pauses) for what another process must end first; -1 with errno.
int OpenByName(const TextFile& file, int flags);

// Attempts at what another process must make possible (a lock released, a FIFO's reader come), with pauses that
// are short at first and then bounded, so that the wait ends soon after the other process lets it.
struct Attempts {
  static constexpr long LongestPause = 50;  // milliseconds
  long pause = 1;
  long waited = 0;  // the milliseconds paused so far
};
// Pauses before the next attempt; false, with errno EINTR, when a signal to act on came first.
bool PauseBeforeAttempt(Attempts& attempts);
FileIdentity IdentityOf(const struct stat& info);

// Opens file.name with flags and fills info from the handle. A regular file is then locked for the run (FileLock)
// and is the file that the name refers to; once locked, a reopening must find the same file. Returns the handle, or
// -1 with the failure recorded and the file closed.
int OpenLocked(TextFile& file, int flags, const char* suffix, struct stat& info);
// The end of the run's work on the file: the lock goes.
void ReleaseLock(TextFile& file);

// Writing to the empty name is writing to standard output, through its buffer, so that text keeps its order.
void ShareStandardOutput(TextFile& file);

// Records a failure of file, naming it (or its standard stream) in the detail.
void Fail(TextFile& file, unsigned number, const char* action, const char* suffix = "", int systemError = 0);

// Whether a read or write of handle must fail: it is standard input or output, closed when the program started.
bool ClosedAtStart(int handle);
// Records that failure for file.
void FailClosedAtStart(TextFile& file, const char* action);

// Writes the buffer out; false (with the failure recorded) when the system refused.
bool SendBuffer(TextFile& file);

// Closes a handle unless it is one of the standard ones; false when the system refused.
bool CloseHandle(int handle);

// The file that a command has open for writing, for the exit sequence of an abandoned run.
void RegisterOpenOutput(TextFile* file);
void UnregisterOpenOutput(TextFile& file);

// Cuts file back to what an abandoned run keeps of it, or removes its unfinished replacement.
void AbandonOutput(TextFile& file);

// Replace mode: starts writing what was sent to disk, so that the flush at the end has little left to wait for.
void StartWriteBack(TextFile& file);
void RemoveReplacement(TextFile& file);
