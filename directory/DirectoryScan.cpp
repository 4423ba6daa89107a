// The directory scan: the entries of one reading of a directory (DirectoryReading) that match the pattern.
#include "directory/DirectoryScan.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "console/Progress.h"
#include "console/StandardError.h"
#include "directory/DirectoryRecords.h"
#include "directory/MissingDirectory.h"
#include "directory/NamePattern.h"
#include "errors/Failure.h"
#include "errors/PendingError.h"
#include "index/Characters.h"
#include "index/EntryName.h"
#include "system/FileIdentity.h"
#include "system/Paths.h"
#include "system/Signals.h"
#include "system/System.h"
#include "workfiles/OwnFiles.h"

namespace {

// End of the entries: the status that "no more files" leaves, like any failure of the search.
constexpr int NoMoreEntries = ENOENT;

void EndScan(DirectoryScan& scan, int status) {
  StopReading(scan.reading);
  if (scan.directory >= 0) System::Close(scan.directory);
  scan.directory = -1;
  scan.status = status;
  scan.entryName = {};
}

// Any refusal but a missing directory would otherwise leave an index that is empty for no visible reason. A call
// that a signal to act on interrupted ends the scan without a word: the command's check acts on the signal.
void EndRefused(DirectoryScan& scan, int systemError) {
  if (systemError == EINTR && SignalPending()) return EndScan(scan, EINTR);
  ErrorLine().Add("cannot read directory ").AddQuoted(scan.directoryName).Add(": ").Add(strerror(systemError)).Write();
  EndScan(scan, systemError);
}

// Reads the next records; false when the scan has ended.
bool ReadEntries(DirectoryScan& scan) {
  const ssize_t n = ReadRecords(scan.reading, scan.records, scan.notes);
  if (n > 0) {
    scan.filled = std::size_t(n);
    scan.next = 0;
    return true;
  }
  n == 0 ? EndScan(scan, NoMoreEntries) : EndRefused(scan, errno);
  return false;
}

// The directory opened and its readers started; a failure of the run itself, not of the directory's, is returned.
Failure StartScan(DirectoryScan& scan, std::string_view pattern) {
  EndScan(scan, 0);  // an earlier scan's
  const DirectoryAndName parts = SplitDirectory(pattern);
  scan.directoryName.assign(parts.directory);
  scan.namePattern.assign(parts.name);
  scan.matchesEverything = MatchesEveryName(scan.namePattern);
  scan.next = scan.filled = 0;
  scan.directory = System::Open(scan.directoryName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan.directory < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) {
      NoteMissingDirectory(scan.directoryName, pattern, e);
      EndScan(scan, e);
      return {};
    }
    // A run without a handle or memory to spare cannot tell an empty directory from a full one: that is a failure
    // of the run, not an empty listing.
    if (e == EMFILE || e == ENFILE || e == ENOMEM) {
      EndScan(scan, e);
      return SystemFailed(e, Request::Open, "cannot open directory");
    }
    EndRefused(scan, e);
    return {};
  }
  StartReading(scan.reading, scan.directory);
  return {};
}

}  // namespace

void FirstEntry(DirectoryScan& scan, std::string_view pattern) {
  SettleOn(scan.directoryName, StartScan(scan, pattern));
  NextEntry(scan);
}

void NextEntry(DirectoryScan& scan) {
  if (scan.directory < 0) {
    if (scan.status == 0) scan.status = EBADF;  // a scan that never started delivers nothing
    return;
  }
  for (;;) {
    if (scan.next >= scan.filled && !ReadEntries(scan)) return;
    // A directory of many names that do not match takes a while: a pending signal ends the scan.
    if (SignalPending()) return EndScan(scan, EINTR);
    const char* record = scan.records + scan.next;
    scan.next += RecordLength(record);
    std::string_view entryName;
    bool fits;
    if (scan.notes != nullptr) {
      const NameNote note = *scan.notes++;
      entryName = {record + offsetof(struct dirent64, d_name), note.length};
      scan.entryCharacters = note.characters;
      fits = note.fitsOnOneLine;
    } else {
      entryName = RecordName(record);
      scan.entryCharacters = NotCounted;
      fits = FitsOnOneLine(entryName);
    }
    if (!scan.matchesEverything && !MatchesPattern(scan.namePattern, entryName)) continue;
    if (!fits) {
      ErrorLine()
          .Add("left out ")
          .AddQuoted(entryName)
          .Add(": a name with a line end or Ctrl-Z cannot stand on a line of the index")
          .Write();
      continue;
    }
    scan.entryName = entryName;
    scan.status = 0;
    Counted.scanned.fetch_add(1, std::memory_order_relaxed);
    return;
  }
}

std::size_t EntryCharacters(const DirectoryScan& scan) {
  return scan.entryCharacters != NotCounted ? scan.entryCharacters : CharacterCount(scan.entryName);
}

bool CountsAsEntry(const DirectoryScan& scan, OwnNames& own) {
  const std::string_view name = scan.entryName;
  // Whole and byte for byte; an entry's name is never empty.
  if (IsDotEntry(name) || name == own.baseName || IsOwnFile(scan.directory, name)) return false;
  if (name != own.keptName) return true;
  if (own.scanBeside == OwnNames::Beside::Unknown) {
    struct stat scanned, beside;
    const bool same = System::Status(scan.directory, scanned) == 0 &&
                      System::StatusOfPath(own.indexDirectory.c_str(), beside) == 0 &&
                      IdentityOf(scanned) == IdentityOf(beside);
    own.scanBeside = same ? OwnNames::Beside::Yes : OwnNames::Beside::No;
  }
  return own.scanBeside == OwnNames::Beside::No;
}
