// The directory scan on Linux: getdents64 over one open directory, entries in the kernel's order.
#include "index/DirectoryScan.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "index/EntryName.h"
#include "index/NamePattern.h"
#include "runtime/Signals.h"
#include "runtime/StandardError.h"

namespace {

// Large enough that even a big directory takes few calls; the same buffer serves the whole scan.
constexpr std::size_t EntriesBufferSize = 256 * 1024;

// End of the entries: the status that "no more files" leaves, like any failure of the search.
constexpr int NoMoreEntries = ENOENT;

void EndScan(DirectoryScan& scan, int status) {
  if (scan.directory >= 0) close(scan.directory);
  scan.directory = -1;
  scan.status = status;
  scan.entryName = {};
}

// Any refusal but a missing directory would otherwise leave an index that is empty for no visible reason.
void Refused(DirectoryScan& scan, int systemError) {
  ErrorLine().Add("cannot read directory ").AddQuoted(scan.directoryName).Add(": ").Add(strerror(systemError)).Write();
  EndScan(scan, systemError);
}

// Refills the buffer; false when the scan has ended.
bool ReadEntries(DirectoryScan& scan) {
  for (;;) {
    const ssize_t n = getdents64(scan.directory, scan.entries.data(), scan.entries.size());
    if (n > 0) {
      scan.filled = std::size_t(n);
      scan.next = 0;
      return true;
    }
    if (n == 0) {
      EndScan(scan, NoMoreEntries);
      return false;
    }
    if (errno != EINTR) {
      Refused(scan, errno);
      return false;
    }
    PollSignals();
  }
}

}  // namespace

void FirstEntry(DirectoryScan& scan, std::string_view pattern) {
  if (scan.directory >= 0) close(scan.directory);
  scan.directory = -1;
  const std::size_t slash = pattern.rfind('/');
  std::string_view directory = ".";
  if (slash != std::string_view::npos) directory = slash == 0 ? pattern.substr(0, 1) : pattern.substr(0, slash);
  scan.directoryName.assign(directory);
  scan.namePattern.assign(slash == std::string_view::npos ? pattern : pattern.substr(slash + 1));
  scan.matchesEverything = MatchesEveryName(scan.namePattern);
  scan.next = scan.filled = 0;
  for (;;) {
    scan.directory = open(scan.directoryName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan.directory >= 0) break;
    if (errno == ENOENT || errno == ENOTDIR) return EndScan(scan, errno);
    if (errno != EINTR) return Refused(scan, errno);
    PollSignals();
  }
  scan.entries.resize(EntriesBufferSize);
  NextEntry(scan);
}

void NextEntry(DirectoryScan& scan) {
  if (scan.directory < 0) {
    if (scan.status == 0) scan.status = EBADF;  // a scan that never started delivers nothing
    return;
  }
  for (;;) {
    if (scan.next >= scan.filled && !ReadEntries(scan)) return;
    PollSignals();
    const char* record = scan.entries.data() + scan.next;
    unsigned short length;
    std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
    scan.next += length;
    const char* name = record + offsetof(struct dirent64, d_name);
    const std::string_view entryName(name, strnlen(name, length - offsetof(struct dirent64, d_name)));
    if (!scan.matchesEverything && !MatchesPattern(scan.namePattern, entryName)) continue;
    if (!FitsOnOneLine(entryName)) {
      ErrorLine()
          .Add("left out ")
          .AddQuoted(entryName)
          .Add(": a name with a line end or Ctrl-Z cannot stand on a line of the index")
          .Write();
      continue;
    }
    scan.entryName = entryName;
    scan.status = 0;
    return;
  }
}
