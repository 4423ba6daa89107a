// The end of a text: its first Ctrl-Z, which only more Ctrl-Z bytes may follow (the padding that DOS files end
// with). Text after the mark would be lost by a rewrite and hidden behind an append: such a file is refused as it is.
#include <cstdio>

#include "errors/ErrorNumbers.h"
#include "textfile/LineEnds.h"
#include "errors/PendingError.h"
#include "textfile/TextFileInternal.h"

namespace {

// What follows the bytes in hand is read into this, a buffer at a time.
char Rest[TextFileBufferSize];
// The failure's detail points here until it is reported.
char MarkSuffix[96];

void FailTextAfterMark(TextFile& file, std::uint64_t mark) {
  std::snprintf(MarkSuffix, sizeof MarkSuffix, ": text follows its end-of-text mark, the Ctrl-Z at offset %llu",
                static_cast<unsigned long long>(mark));
  Fail(file, ErrorNumber::TextAfterEndMark, "cannot use", MarkSuffix);
}

}  // namespace

bool OnlyPaddingFollows(TextFile& file, std::uint64_t mark, std::string_view after, bool byOffset, std::uint64_t& end) {
  if (!AllPadding(after)) {
    FailTextAfterMark(file, mark);
    return false;
  }
  for (;;) {
    // A stream may never end: a pending break stops the reading, and the caller's check acts on it.
    if (StopReadingForSignal(file)) return false;
    const ssize_t n = byOffset ? System::ReadAt(file.handle, Rest, sizeof Rest, off_t(end))
                               : System::Read(file.handle, Rest, sizeof Rest);
    if (n < 0) {
      Fail(file, ErrorNumberFor(errno, Request::Read), "cannot read", "", errno);
      return false;
    }
    if (n == 0) return true;
    end += std::uint64_t(n);
    if (!AllPadding({Rest, std::size_t(n)})) {
      FailTextAfterMark(file, mark);
      return false;
    }
  }
}

void TextEndsAt(TextFile& file, std::uint64_t mark, std::string_view after) {
  ReadState& reading = file.reading;
  if (reading.markChecked) return;
  reading.markChecked = true;
  reading.dataEnded = true;
  std::uint64_t end = mark + 1 + after.size();
  OnlyPaddingFollows(file, mark, after, reading.positioned, end);
  reading.offset = end;
}
