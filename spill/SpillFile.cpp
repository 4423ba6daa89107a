// Spill files: unnamed files written through a buffer and read back a stretch at a time.
#include "spill/SpillFile.h"

#include <algorithm>
#include <cerrno>

#include "errors/ErrorNumbers.h"
#include "errors/Failure.h"
#include "run/RunError.h"
#include "system/Paths.h"
#include "system/Signals.h"
#include "system/System.h"
#include "workfiles/WorkFile.h"

namespace {

constexpr std::size_t SpillBuffer = std::size_t(1) << 20;
// A long line is read this much at a time at the most, with a look for a signal between.
constexpr std::size_t LargestRead = std::size_t(8) << 20;

// A work file's failures are numbered as its writing's, those of its making and its reading too (EFBIG is a full
// disk, 101); action names what the run was doing to it.
Failure SpillFailed(int e, const char* action) { return SystemFailed(e, Request::Write, action); }

// A break, SIGTERM or SIGHUP stops the writing, as a failure would.
void WriteOut(SpillFile& spill, const char* data, std::size_t size) {
  if (spill.failure || size == 0) return;
  if (SignalPending() || System::WriteAll(spill.handle, data, size) != size) {
    spill.failure = SpillFailed(SignalPending() ? EINTR : errno, "cannot write a temporary file for");
  }
}

void SendBuffered(SpillFile& spill) {
  WriteOut(spill, spill.out.get(), spill.used);
  spill.used = 0;
}

}  // namespace

WorkPlace WorkPlaceFor(const TextFile& index) {
  if (!index.reading.regular) return WorkPlace{TemporaryDirectory(), "", ""};
  const unsigned user = System::UserId();
  const DirectoryAndName parts = SplitDirectory(index.name);
  return WorkPlace{std::string(parts.directory), NameBeside(WorkKind::Work, parts.name, index.lock.identity, user),
                   NameInTemporary(WorkKind::Work, index.lock.identity, user)};
}

Failure OpenSpill(SpillFile& spill, const WorkPlace& place, std::size_t buffer) {
  spill.handle = OpenUnnamedNear(place);
  if (spill.handle < 0) {
    spill.failure = SpillFailed(errno, "cannot make a temporary file for");
    return spill.failure;
  }
  spill.out.reset(new char[buffer]);
  spill.capacity = buffer;
  return {};
}

void SpillBytes(SpillFile& spill, std::string_view bytes) {
  if (spill.used + bytes.size() > spill.capacity) SendBuffered(spill);
  // A large stretch (a run's staged lines, the index's text) goes out as it is rather than through the buffer.
  if (bytes.size() >= spill.capacity / 2) {
    SendBuffered(spill);
    return WriteOut(spill, bytes.data(), bytes.size());
  }
  if (spill.failure) return;
  std::memcpy(spill.out.get() + spill.used, bytes.data(), bytes.size());
  spill.used += bytes.size();
}

Failure FlushSpill(SpillFile& spill) {
  SendBuffered(spill);
  return spill.failure;
}

void CloseSpill(SpillFile& spill) {
  if (spill.handle >= 0) System::Close(spill.handle);
  spill.handle = -1;
  spill.out.reset();
}

int KeepSpilled(SpillFile& spill) {
  SendBuffered(spill);
  if (spill.failure) {
    CloseSpill(spill);
    return -1;
  }
  const int handle = spill.handle;
  spill.handle = -1;
  spill.out.reset();
  return handle;
}

Failure ReadSpilled(const SpillFile& spill, TextBuffer& text, std::uint64_t& offset, bool& ended, std::uint64_t to) {
  if (text.capacity == 0 && !ReserveText(text, std::min(SpillBuffer, spill.most))) OutOfMemory();
  // Not one whole line in the text: a longer line, for which the text grows, as far as a line may.
  if (text.size == text.capacity) {
    if (text.capacity >= spill.most || !ReserveText(text, std::min(2 * text.capacity, spill.most))) OutOfMemory();
  }
  if (SignalPending()) return SpillFailed(EINTR, "cannot read a temporary file for");
  std::size_t room = std::min(text.capacity - text.size, LargestRead);
  if (to - offset < room) room = std::size_t(to - offset);
  const ssize_t n = room == 0 ? 0 : System::ReadAt(spill.handle, text.data + text.size, room, off_t(offset));
  if (n < 0) return SpillFailed(errno, "cannot read a temporary file for");
  ended = n == 0;
  offset += std::uint64_t(n);
  text.size += std::size_t(n);
  std::memset(text.data + text.size, 0, TextSlack);
  return {};
}
