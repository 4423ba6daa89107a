// Writing TextFiles: lines end with CR LF, disk files receive whole lines, a terminal each line at its end.
#include <cstring>
#include <optional>

#include "console/Progress.h"
#include "errors/ErrorNumbers.h"
#include "errors/PendingError.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFileInternal.h"

namespace {

// Writes n bytes, going on after short writes; a failure when not all of them went out.
Failure WriteAll(TextFile& file, const char* data, std::size_t n) {
  if (n > 0 && ClosedAtStart(file.handle)) return ClosedAtStartFailure("cannot write");
  // The writes of an append go to the file's end as it is (O_APPEND), which must be where this run left it.
  if (n > 0 && file.writing.appendsToFile) {
    if (const Failure failure = EndsWhereLeft(file)) return failure;
  }
  // Text on a terminal goes where the status line is: it is taken away first.
  std::optional<ProgressAside> aside;
  if (file.writing.toTerminal) aside.emplace();
  const std::size_t written = System::WriteAll(file.handle, data, n, file.stream);
  Counted.written.fetch_add(written, std::memory_order_relaxed);
  file.writing.offset += written;
  if (written != n) return SystemFailed(errno, Request::Write, "cannot write");
  if (n == 0 || !file.writing.appendsToFile) return {};
  return WroteAtTheEnd(file, written);
}

// The file ends on a line boundary after every complete send, except while appending: an append is undone whole.
void LinesComplete(TextFile& file) {
  if (file.mode != WriteMode::Append) file.writing.keepLength = file.writing.offset;
  if (file.mode == WriteMode::Replace && !file.replacing.direct) StartWriteBack(file);
}

}  // namespace

Failure SendBuffer(TextFile& file) {
  const Failure failure = WriteAll(file, file.buffer.data(), file.position);
  file.position = 0;  // what could not be sent is dropped
  if (!failure) LinesComplete(file);
  return failure;
}

void SendStandardOutput() {
  if (StandardOutput.state != FileState::Writing) return;
  if (const Failure failure = SendBuffer(StandardOutput)) Settle(StandardOutput, failure);
}

void WriteText(TextFile& file, std::string_view lines) {
  if (!ReadyFor(file, FileState::Writing)) return;
  TextFile& target = file.writing.shared != nullptr ? *file.writing.shared : file;
  if (file.writing.lineEndOwed) {
    file.writing.lineEndOwed = false;
    WriteText(target, LineEnd);
    if (PendingError != 0) return;
  }
  if (target.position + lines.size() <= target.buffer.size()) {
    if (!lines.empty()) std::memcpy(target.buffer.data() + target.position, lines.data(), lines.size());
    target.position += lines.size();
    if (!target.writing.toTerminal) return;
    if (const Failure failure = SendBuffer(target)) Settle(target, failure);
    return;
  }
  if (const Failure failure = SendBuffer(target)) return Settle(target, failure);
  if (const Failure failure = WriteAll(target, lines.data(), lines.size())) return Settle(target, failure);
  LinesComplete(target);
}

void WriteLine(TextFile& file, std::string_view text) {
  if (!ReadyFor(file, FileState::Writing)) return;
  TextFile& target = file.writing.shared != nullptr ? *file.writing.shared : file;
  const std::string_view owed = file.writing.lineEndOwed ? LineEnd : std::string_view();
  file.writing.lineEndOwed = false;
  const std::size_t need = owed.size() + text.size() + LineEnd.size();
  // The buffer holds whole lines: a line that does not fit sends what is there first.
  if (target.position + need > target.buffer.size()) {
    if (const Failure failure = SendBuffer(target)) return Settle(target, failure);
  }
  if (need <= target.buffer.size()) {
    char* at = target.buffer.data() + target.position;
    // memcpy wants a real pointer even for no bytes, and an empty view may have none.
    if (!owed.empty()) std::memcpy(at, owed.data(), owed.size());
    if (!text.empty()) std::memcpy(at + owed.size(), text.data(), text.size());
    std::memcpy(at + owed.size() + text.size(), LineEnd.data(), LineEnd.size());
    target.position += need;
    if (!target.writing.toTerminal) return;
    if (const Failure failure = SendBuffer(target)) Settle(target, failure);
    return;
  }
  for (const std::string_view piece : {owed, text, LineEnd}) {
    if (const Failure failure = WriteAll(target, piece.data(), piece.size())) return Settle(target, failure);
  }
  LinesComplete(target);
}
