// Fuzz target of the line reader: any bytes as a file read through OpenForReading, ReadText and ForEachLine, a window
// at a time, as the commands read an index.
//
// The lines and the line ends between them must give back the text up to its first Ctrl-Z, byte for byte, and no
// line may hold a CR, an LF or a Ctrl-Z; anything but more Ctrl-Z bytes after that first one is error 106. The first
// byte chooses the window's size in its high three bits; 1 in its low three bits puts almost 64 KiB of filler before
// the rest, so that the interesting bytes meet the boundaries of the larger windows without a corpus of large files;
// the filler is costly under the sanitizers, so only one input in eight gets it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "errors/PendingError.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFile.h"

namespace {

// Windows of one byte and more, about the size of the file's buffer, and the whole text at once.
const std::size_t Windows[] = {1,       2, 3, 7, TextFileBufferSize - 1, TextFileBufferSize, TextFileBufferSize + 1,
                               SIZE_MAX};

const std::string& ScratchFile() {
  static const std::string path = [] {
    // In memory where the system has it: the target writes a file per input.
    std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm/tolvenix-fuzz-XXXXXX" : "/tmp/tolvenix-fuzz-XXXXXX";
    const int handle = mkstemp(name.data());
    if (handle < 0) std::abort();
    close(handle);
    return name;
  }();
  return path;
}

void WriteFile(const std::string& path, const std::string& text) {
  const int handle = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (handle < 0) std::abort();
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(handle, text.data() + done, text.size() - done);
    if (n <= 0) std::abort();
    done += std::size_t(n);
  }
  close(handle);
}

// Where the line that starts at position ends, and where the next one starts.
std::size_t NextLineStart(const std::string& text, std::size_t end, std::size_t at) {
  if (at < end && text[at] == '\r') return at + 1 < end && text[at + 1] == '\n' ? at + 2 : at + 1;
  if (at < end && text[at] == '\n') return at + 1;
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  std::size_t limit = SIZE_MAX;
  if (size > 0) {
    const unsigned first = data[0];
    limit = Windows[first >> 5];
    if ((first & 7) == 1) text.assign(TextFileBufferSize - (first >> 3 & 3), 'x');
    text.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  }
  WriteFile(ScratchFile(), text);
  const std::size_t end = std::min(text.find('\x1A'), text.size());
  const bool textAfterMark = end < text.size() && text.find_first_not_of('\x1A', end) != std::string::npos;

  PendingError = 0;
  static TextFile file;
  Bind(file, ScratchFile());
  OpenForReading(file);
  if (PendingError != 0) std::abort();
  std::size_t at = 0;
  const auto take = [&](std::string_view line) {
    if (at >= end) std::abort();  // a line the text does not have
    if (line.find_first_of("\r\n\x1A") != std::string::npos) std::abort();
    if (text.compare(at, line.size(), line) != 0) std::abort();
    at += line.size();
    const std::size_t next = NextLineStart(text, end, at);
    // Only the end of the text ends a line without a line end.
    if (next == at && at != end) std::abort();
    at = next;
  };
  // A window that holds no whole line grows until one ends; what follows the whole lines begins the next.
  static TextBuffer window;
  window.size = 0;
  std::size_t room = limit;
  for (bool ended = false; !ended && PendingError == 0;) {
    ended = ReadText(file, window, room);
    const std::size_t whole = ended ? window.size : WholeLinesEnd(window);
    ForEachLine(window, 0, whole, [&](std::size_t start, std::size_t length, std::size_t) {
      take(std::string_view(window.data + start, length));
    });
    if (whole > 0 && whole < window.size) std::memmove(window.data, window.data + whole, window.size - whole);
    window.size -= whole;
    room = std::max(whole == 0 ? 2 * room : limit, window.size + 1);
  }
  if (at != end || PendingError != (textAfterMark ? 106u : 0u)) std::abort();
  PendingError = 0;
  CloseFile(file);
  return 0;
}
