// The system calls of the program on files, processes and time: each is made here and nowhere else, with one rule
// for EINTR. Those on memory (Machine, MappedText, TextBuffer), signals (Signals) and threads (Threads) are made
// beside what they serve, in this room too.
//
// Each returns what the system returns: -1 with errno set on failure. A call that a signal interrupted is made
// again, unless a signal that the program acts on (a break, SIGTERM, SIGHUP) is pending: then the call fails with
// EINTR, the caller records the failure as it records any other, and the caller's CheckPendingError acts on the
// signal. So no call ends the program, and a run that waits on a call still stops at once for a break.
//
// Waiting is Wait's one atomic step, which no signal can slip past: streams are read and written through it
// (ReadStream, WriteStream), and locks are tried without blocking between its pauses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

namespace System {

int Open(const char* path, int flags, mode_t mode = 0);
int OpenAt(int directory, const char* path, int flags, mode_t mode = 0);
// Never made again: Linux has released the handle even when a signal interrupted the close. 0 then.
int Close(int handle);
// A new handle above the standard ones for the same open file, closed at exec.
int Duplicate(int handle);
int DuplicateTo(int handle, int target);
// Whether handle is open at all; false only for EBADF.
bool IsOpen(int handle);
bool IsTerminal(int handle);
// The width of the terminal that handle is open on, in columns; 0 where it cannot be told.
unsigned TerminalColumns(int handle);
// Whether the process may take the terminal for text of its own: false only where the terminal is the process's
// controlling one and another process group has its foreground (the run was started with & or sent to the
// background), where the text would stand among what the user types and, with `stty tostop`, stop the run.
bool InTerminalForeground(int handle);

ssize_t Read(int handle, void* buffer, std::size_t size);
ssize_t ReadAt(int handle, void* buffer, std::size_t size, off_t offset);
// Reads from offset on after short reads, until size bytes or the file's end: how much was read, -1 with errno set.
ssize_t ReadAllAt(int handle, void* buffer, std::size_t size, off_t offset);
// Writes at offset on after short writes: 0, or -1 with errno set (ENOSPC for a write that wrote nothing and gave no
// reason).
int WriteAllAt(int handle, const void* data, std::size_t size, off_t offset);
// Writes on after short writes, 2 MB at a time at most; returns how much was written, with errno set when that is
// less than size (ENOSPC for a write that wrote nothing and gave no reason, EINTR for a signal to act on that came
// meanwhile). A stream's writes are WriteStream's.
std::size_t WriteAll(int handle, const void* data, std::size_t size, bool stream = false);
// Where the handle stands: after a write that appends, the end of what it wrote.
off_t Position(int handle);
// Moves the handle to offset (for a hashed directory, a position that getdents64 gave).
off_t SeekTo(int handle, off_t offset);

// The one rule of every wait. SIGINT, SIGTERM and SIGHUP are held, a pending one is looked for, and ppoll waits with
// the signal mask from before, which lets them in again in the same step: a signal at any moment is either seen by
// the look or ends the wait. Signals that the caller holds (HeldSignals) stay held through the wait. Waits until
// handle (-1 for none) is ready for events (POLLIN, POLLOUT) or milliseconds have passed (-1: no bound): 1 when it
// is ready, 0 when the time is up, -1 with EINTR when a signal to act on came first (or with the system's errno).
// With 0 milliseconds it only looks whether handle is ready, and no signal fails it.
int Wait(int handle, short events, long milliseconds);
// A pipe, a FIFO, a socket, a terminal or another character device: a read or a write of it can wait for another
// process, where one of a regular file or a block device cannot.
bool IsStream(const struct stat& info);
// A stream's read and write: the wait for it is Wait's, and the transfer itself never waits where the system can
// say so (RWF_NOWAIT, which pipes and sockets take, or a handle opened O_NONBLOCK); on the others (a terminal, a
// FIFO or a device that this program did not open) a plain call follows a wait that found the stream ready. A
// read waits first, so that a FIFO opened without blocking reads nothing before its writer has come; a write
// tries first, so that a run that a signal ends still sends what a stream takes at once.
ssize_t ReadStream(int handle, void* buffer, std::size_t size);
ssize_t WriteStream(int handle, const void* data, std::size_t size);
// Sets or clears O_NONBLOCK on the open file description, which must be this program's own (never 0, 1 or 2).
int SetBlocking(int handle, bool blocking);
int Truncate(int handle, off_t length);
// Reserves the disk blocks of [0, length) without changing the file's size (fallocate with FALLOC_FL_KEEP_SIZE).
int Reserve(int handle, off_t length);
// fsync(2); 0 too where there is nothing to flush (EINVAL: a FIFO, a device, a directory its file system cannot sync).
int Sync(int handle);
// The data and what is needed to read it back (the length), not the times: fdatasync(2), 0 too as for Sync.
int DataSync(int handle);
// Starts writing the range to disk without waiting for it: only a hint.
int StartWriteBack(int handle, off_t from, off_t count);
ssize_t ReadDirectory(int handle, void* buffer, std::size_t size);
// lseek with SEEK_END: the end position (for a hashed directory, the end of its positions).
off_t SeekToEnd(int handle);
// lseek with SEEK_HOLE from the start: where the file's first hole begins, its length where it has none.
off_t FirstHole(int handle);
// fstatfs's f_type: the kind of file system that holds handle's file.
int FileSystemType(int handle, std::uint64_t& type);
// The file's inode flags (ioctl FS_IOC_GETFLAGS).
int InodeFlags(int handle, unsigned& flags);
// The inode's generation (ioctl FS_IOC_GETVERSION), which a file system gives an inode number each time it is used
// anew; -1 with errno where it gives none (ENOTTY).
int InodeGeneration(int handle, std::uint32_t& generation);
// The file's birth time (statx's STATX_BTIME); -1 with errno ENODATA where the file system keeps none.
int BirthTime(int handle, std::int64_t& seconds, std::uint32_t& nanoseconds);

int Status(int handle, struct stat& info);
int StatusOfPath(const char* path, struct stat& info);
// The entry name in directory itself: a symbolic link is not followed.
int StatusAt(int directory, const char* name, struct stat& info);
ssize_t ReadLinkAt(int directory, const char* name, char* buffer, std::size_t size);
int RenameAt(int directory, const char* from, const char* to);
// Gives the file that handle is open on (one made without a name, say) the name name in directory: by the handle
// alone where this process has the privilege to, otherwise through the handle's entry in /proc. 0, or -1 with errno.
int LinkHandle(int handle, int directory, const char* name);
int UnlinkAt(int directory, const char* name);
int ChangeOwner(int handle, uid_t owner, gid_t group);
int ChangeMode(int handle, mode_t mode);
// flock(2).
int Lock(int handle, int operation);

ssize_t ListAttributes(int handle, char* names, std::size_t size);
ssize_t GetAttribute(int handle, const char* name, void* value, std::size_t size);
int SetAttribute(int handle, const char* name, const void* value, std::size_t size);
int RemoveAttribute(int handle, const char* name);

// Wait without a handle: 0, or -1 with EINTR when a signal to act on came first.
int Pause(long milliseconds);
// A block of memory of its own, bytes long (a whole number of pages): an anonymous private mapping, zero-filled,
// whose pages are taken as they are touched. nullptr with errno set when none can be had.
void* MapMemory(std::size_t bytes);
void UnmapMemory(void* block, std::size_t bytes);
// Maps the first bytes of the file open on handle over [at, at + bytes) of a block that MapMemory made, read-only
// and private: the file's pages in the page cache, where they lie, no copy. 0, or -1 with errno set.
int MapFileOver(void* at, std::size_t bytes, int handle);
std::size_t PageSize();
// The process's address-space limit in bytes (RLIMIT_AS), all ones when there is none.
std::uint64_t AddressSpaceLimit();
// The largest file the process may write, in bytes (RLIMIT_FSIZE), all ones when there is no limit.
std::uint64_t FileSizeLimit();
// The user whose rights the process has (the effective user ID).
unsigned UserId();
// The processors in the process's affinity mask, which honours taskset and cgroups; at least 1.
unsigned AvailableProcessors();
int ProcessId();
// Nanoseconds of the real-time clock, for names that must differ between runs.
std::uint64_t ClockNanoseconds();
// Nanoseconds of a clock that never goes back, for how long something took.
std::uint64_t MonotonicNanoseconds();
[[noreturn]] void Exit(int status);

}  // namespace System
