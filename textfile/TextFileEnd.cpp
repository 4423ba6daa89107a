// The end of a text: its first Ctrl-Z, which only more Ctrl-Z bytes may follow (the padding that DOS files end
// with). Text after the mark would be lost by a rewrite and hidden behind an append: such a file is refused as it is.
#include <cstdio>

#include "errors/ErrorNumbers.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFileInternal.h"

namespace {

// What follows the bytes in hand is read into this, a buffer at a time.
char Rest[TextFileBufferSize];
// The failure's detail points here until it is reported.
char MarkSuffix[96];

Failure TextAfterMark(std::uint64_t mark) {
  std::snprintf(MarkSuffix, sizeof MarkSuffix, ": text follows its end-of-text mark, the Ctrl-Z at offset %llu",
                static_cast<unsigned long long>(mark));
  return Failure{ErrorNumber::TextAfterEndMark, 0, "cannot use", MarkSuffix};
}

}  // namespace

Failure OnlyPaddingFollows(const TextFile& file, std::uint64_t mark, std::string_view after, bool byOffset,
                           std::uint64_t& end) {
  if (!AllPadding(after)) return TextAfterMark(mark);
  for (;;) {
    // A stream may never end: a pending break stops the reading, and the caller's check acts on it.
    if (const Failure stopped = StopReadingForSignal()) return stopped;
    const ssize_t n = byOffset ? System::ReadAt(file.handle, Rest, sizeof Rest, off_t(end))
                               : System::Read(file.handle, Rest, sizeof Rest);
    if (n < 0) return SystemFailed(errno, Request::Read, "cannot read");
    if (n == 0) return {};
    end += std::uint64_t(n);
    if (!AllPadding({Rest, std::size_t(n)})) return TextAfterMark(mark);
  }
}

Failure TextEndsAt(TextFile& file, std::uint64_t mark, std::string_view after) {
  ReadState& reading = file.reading;
  if (reading.markChecked) return {};
  reading.markChecked = true;
  reading.dataEnded = true;
  std::uint64_t end = mark + 1 + after.size();
  const Failure failure = OnlyPaddingFollows(file, mark, after, reading.positioned, end);
  reading.offset = end;
  return failure;
}
