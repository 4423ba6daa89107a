// The system calls of the program: each is made here and nowhere else, with one rule for EINTR.
//
// Each returns what the system returns: -1 with errno set on failure. A call that a signal interrupted is made
// again, unless a signal that the program acts on (a break, SIGTERM, SIGHUP) is pending: then the call fails with
// EINTR, the caller records the failure as it records any other, and the caller's CheckPendingError acts on the
// signal. So no call ends the program, and a run that waits on a call still stops at once for a break.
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

ssize_t Read(int handle, void* buffer, std::size_t size);
ssize_t ReadAt(int handle, void* buffer, std::size_t size, off_t offset);
ssize_t Write(int handle, const void* data, std::size_t size);
// Writes on after short writes; returns how much was written, with errno set when that is less than size (ENOSPC
// for a write that wrote nothing and gave no reason).
std::size_t WriteAll(int handle, const void* data, std::size_t size);
off_t SeekTo(int handle, off_t offset);
int Truncate(int handle, off_t length);
int Sync(int handle);
// Starts writing the range to disk without waiting for it: only a hint.
int StartWriteBack(int handle, off_t from, off_t count);
ssize_t ReadDirectory(int handle, void* buffer, std::size_t size);
// lseek with SEEK_END and SEEK_CUR: the end position, and where the handle stands (a directory's offset).
off_t SeekToEnd(int handle);
off_t CurrentOffset(int handle);
// fstatfs's f_type: the kind of file system that holds handle's file.
int FileSystemType(int handle, std::uint64_t& type);
// The file's inode flags (ioctl FS_IOC_GETFLAGS).
int InodeFlags(int handle, unsigned& flags);

int Status(int handle, struct stat& info);
int StatusOfPath(const char* path, struct stat& info);
// The entry name in directory itself: a symbolic link is not followed.
int StatusAt(int directory, const char* name, struct stat& info);
ssize_t ReadLinkAt(int directory, const char* name, char* buffer, std::size_t size);
int RenameAt(int directory, const char* from, const char* to);
int LinkAt(int fromDirectory, const char* from, int toDirectory, const char* to, int flags);
int UnlinkAt(int directory, const char* name);
int ChangeOwner(int handle, uid_t owner, gid_t group);
int ChangeMode(int handle, mode_t mode);
// flock(2).
int Lock(int handle, int operation);

ssize_t ListAttributes(int handle, char* names, std::size_t size);
ssize_t GetAttribute(int handle, const char* name, void* value, std::size_t size);
int SetAttribute(int handle, const char* name, const void* value, std::size_t size);
int RemoveAttribute(int handle, const char* name);

// Waits; 0, or -1 with EINTR when a signal to act on came first.
int Pause(long milliseconds);
// Advice that [start, start + length) is worth transparent huge pages; ignored where the system has none.
void AdviseHugePages(void* start, std::size_t length);
// The process's address-space limit in bytes (RLIMIT_AS), all ones when there is none.
std::uint64_t AddressSpaceLimit();
// The processors in the process's affinity mask, which honours taskset and cgroups; at least 1.
unsigned AvailableProcessors();
int ProcessId();
// Nanoseconds of the real-time clock, for names that must differ between runs.
std::uint64_t ClockNanoseconds();
[[noreturn]] void Exit(int status);

}  // namespace System
