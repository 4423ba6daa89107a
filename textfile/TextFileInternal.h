// What the TextFile sources share among themselves; not for the rest of the program.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <sys/stat.h>

#include "errors/Failure.h"
#include "system/Signals.h"
#include "system/StandardHandles.h"
#include "system/System.h"
#include "textfile/TextFile.h"

// Whether an operation may go on with file: false while a failure is pending, and, with the failure recorded (104
// or 105), when the file is not open in the state the operation needs. It is the operation's own first look, not a
// step below it: its false stands for the failure pending before as well as for its own.
bool ReadyFor(TextFile& file, FileState state);

// The first step of every opening: an open file is closed, keeping its lock; a failure of that closing, after which
// the opening goes on.
Failure CloseBeforeOpening(TextFile& file);
// The next steps of every opening; a failure (102) where the file was never bound.
Failure BeginOpening(TextFile& file, FileState wanted);
// A failed opening, with errno e: the file closed.
Failure OpeningFailed(TextFile& file, int e, const char* suffix);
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

// Opens file.name with flags and fills info from the handle. A regular file is then locked for the run (FileLock)
// and is the file that the name refers to; once locked, a reopening must find the same file. The run that first
// locks it finishes what a killed run left (ResumeInterruptedWork). With created, flags that hold O_CREAT make the
// file only where it is missing, and created tells whether this opening made it. The handle goes to opened; after
// a failure the file is closed.
Failure OpenLocked(TextFile& file, int flags, const char* suffix, struct stat& info, int& opened,
                   bool* created = nullptr);

// With the lock of the regular file named file.name just taken: what a killed run left is finished or removed
// (InterruptedWork.cpp); a failure where an interrupted rewrite cannot be finished.
Failure ResumeInterruptedWork(TextFile& file, const struct stat& info);
// The end of the run's work on the file: the lock goes.
void ReleaseLock(TextFile& file);

// Writing to the empty name is writing to standard output, through its buffer, so that text keeps its order.
void ShareStandardOutput(TextFile& file);

// The one place where a failure below the operations becomes PendingError: the failure of file, naming it (or its
// standard stream) in the detail.
void Settle(TextFile& file, const Failure& failure);

// Appending: finds the end of the text (the first Ctrl-Z, which only padding may follow) and cuts the file there,
// so that the new lines are where a later reading arrives; a last line without a line end gets one before the first
// new line. A file that this run has read must be as long as it was then (lengthRead), for another program may have
// shortened it since; one that it read to its end without meeting a Ctrl-Z (markMet) ends its text there.
Failure FindAppendPoint(TextFile& file, bool wasRead, std::uint64_t lengthRead, bool markMet);
// An append is on disk before the run may end normally; one that cannot be flushed is undone like a failing write.
Failure FinishAppend(const TextFile& file);

// Reading a large file or a stream takes a while: a failure of the reading, as interrupted, once a break, SIGTERM or
// SIGHUP is pending, so that the long work stops there and the caller's check acts on the signal.
Failure StopReadingForSignal();

// The failure of a read or write of a standard handle closed when the program started (ClosedAtStart), for the
// action that was refused.
Failure ClosedAtStartFailure(const char* action);

// Writes the buffer out; a failure when the system refused, and what could not be sent is dropped.
Failure SendBuffer(TextFile& file);

// Closes a handle unless it is one of the standard ones; false when the system refused.
bool CloseHandle(int handle);

// The file that a command has open for writing, for the exit sequence of an abandoned run.
void RegisterOpenOutput(TextFile* file);
void UnregisterOpenOutput(TextFile& file);

// Cuts file back to what an abandoned run keeps of it, or removes its unfinished replacement.
void AbandonOutput(TextFile& file);

// Replace mode: starts writing what was sent to disk, so that the flush at the end has little left to wait for.
void StartWriteBack(TextFile& file);
// Replace mode: the new text is given up, and the old file stays as it was (or, once its bytes are being replaced,
// its recovery file stays for the next run).
void DiscardReplacement(TextFile& file);

// What must reach the disk before a run may end normally: the data and the length (an append), or the file's
// attributes too (a new file, a rewrite).
enum class Flush : unsigned char { Data, Whole };
// The one rule for making a written file durable: a failure is a failing write of the file.
Failure FlushToDisk(int handle, Flush what);
// The directory whose entry for a file was made or changed.
Failure FlushDirectory(int directory);

// The text ended at the Ctrl-Z at offset mark, and after holds the bytes that follow it already in hand: they and the
// rest of the data, read from the handle (by offset from end where byOffset, else where the handle stands), must be
// Ctrl-Z padding. end is where the bytes in hand end, and becomes the end of the data. A failure: 106 when anything
// else follows the mark, or a failed read.
Failure OnlyPaddingFollows(const TextFile& file, std::uint64_t mark, std::string_view after, bool byOffset,
                           std::uint64_t& end);
// A reading met the end of the text at the Ctrl-Z at offset mark: what follows is checked, once, as above; the data
// has ended then, and reading.offset is its end.
Failure TextEndsAt(TextFile& file, std::uint64_t mark, std::string_view after);

// Whether a file appended to still ends where this run left it (writing.offset); a failure where it does not, 116
// when another program has shortened or lengthened it.
Failure EndsWhereLeft(const TextFile& file);
// After a write of written bytes to a file appended to: whether they ended where this run expected its end to be;
// a failure (116) where they did not, the bytes then being all that an abandoned append cuts back.
Failure WroteAtTheEnd(TextFile& file, std::size_t written);
