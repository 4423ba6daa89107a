// Shows how TextFile reads and writes lines, appends after the text, and which numbers its failures record.
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "errors/PendingError.h"
#include "system/Signals.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"
#include "textfile/LineEnds.h"
#include "textfile/TextFile.h"

namespace {

// The lines of a file open for reading, taken as the commands take them: ReadText into a window of at most limit
// bytes, the whole lines in it taken by ForEachLine, and what follows them moved to its start for the next read; a
// window that holds no whole line grows until one ends. A failure stops the reading and stays recorded.
std::vector<std::string> LinesInWindows(TextFile& file, std::size_t limit) {
  std::vector<std::string> lines;
  TextBuffer text;
  std::size_t window = limit;
  for (bool ended = false; !ended && PendingError == 0;) {
    ended = ReadText(file, text, window);
    const std::size_t whole = ended ? text.size : WholeLinesEnd(text);
    ForEachLine(text, 0, whole, [&](std::size_t start, std::size_t length, std::size_t) {
      lines.emplace_back(text.data + start, length);
    });
    if (whole > 0 && whole < text.size) std::memmove(text.data, text.data + whole, text.size - whole);
    text.size -= whole;
    window = std::max(whole == 0 ? 2 * window : limit, text.size + 1);
  }
  return lines;
}

// Read limits that put the end of a read inside a CR LF, a long line and the padding after a Ctrl-Z: the least, about
// the size of the file's buffer, about the size of one read of a large file, and none.
constexpr std::size_t OneRead = std::size_t(2) << 20;
const std::size_t ReadLimits[] = {
    1,           2,       3,           7,       TextFileBufferSize - 1, TextFileBufferSize, TextFileBufferSize + 1,
    OneRead - 1, OneRead, OneRead + 1, SIZE_MAX};

struct TextFileTest : testing::Test {
  TempDir dir;
  void SetUp() override { PendingError = 0; }
  void TearDown() override { PendingError = 0; }

  // Reads content's lines at each read limit, each reading expected to give lines.
  void ExpectLines(const std::string& content, const std::vector<std::string>& lines) {
    TextFile file;
    Bind(file, dir.Write("in", content));
    for (const std::size_t limit : ReadLimits) {
      SCOPED_TRACE(limit);
      OpenForReading(file);
      EXPECT_TRUE(LinesInWindows(file, limit) == lines);
      CloseFile(file);
      EXPECT_EQ(PendingError, 0u);
      PendingError = 0;
    }
  }

  std::string AppendTo(const std::string& content, const std::vector<std::string>& lines) {
    const std::string path = dir.Write("append", content);
    TextFile file;
    Bind(file, path);
    OpenForAppending(file);
    for (const auto& line : lines) WriteLine(file, line);
    CloseFile(file);
    EXPECT_EQ(PendingError, 0u);
    return ReadWholeFile(path);
  }

  // Static: with every handle taken, the sanitizer's check of a member call has no handle left to work with.
  static unsigned FailureOf(void (*open)(TextFile&), const std::string& name) {
    PendingError = 0;
    TextFile file;
    Bind(file, name);
    open(file);
    const unsigned number = PendingError;
    PendingError = 0;
    if (file.state != FileState::Closed) CloseFile(file);
    PendingError = 0;
    return number;
  }
};

// CR LF, CR and LF each end a line, the first Ctrl-Z ends the text, and a line may be of any length, wherever a read
// ends.
TEST_F(TextFileTest, ReadsEveryKindOfLineEnd) {
  const std::string longLine(100000, 'x');
  const std::string buffer(TextFileBufferSize - 1, 'a');
  const std::string read(OneRead - 1, 'c');
  const struct {
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\x1A", {}},
      {"abc", {"abc"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\r\n\n", {"a", ""}},
      {"ab\x1A\x1A", {"ab"}},
      {"a\r\n\x1A", {"a"}},
      {std::string("a\0\tb\r\n", 6), {std::string("a\0\tb", 4)}},
      {longLine + "\r\n" + longLine, {longLine, longLine}},
      {buffer + "\r\nb\r\n", {buffer, "b"}},
      {buffer + "a\r\n" + buffer + "aa\r\nb", {buffer + "a", buffer + "aa", "b"}},
      {buffer + "\r\x1A\x1A", {buffer}},
      {read + "\r\nd\r", {read, "d"}},
      {read + "c\x1A\x1A\x1A", {read + "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content.substr(0, 40)));
    ExpectLines(c.content, c.lines);
  }
}

// A break that is pending before anything is read ends the reading with no text, the break recorded for the
// caller's check: the text has no memory yet, which must not be written to.
TEST_F(TextFileTest, ABreakBeforeTheFirstReadEndsItWithNoText) {
  TextFile file;
  Bind(file, dir.Write("empty", ""));
  OpenForReading(file);
  ASSERT_EQ(PendingError, 0u);
  TextBuffer text;
  PendingSignal = SIGINT;
  const bool ended = ReadText(file, text);
  PendingSignal = 0;
  EXPECT_TRUE(ended);
  EXPECT_EQ(text.size, 0u);
  EXPECT_NE(PendingError, 0u);
  PendingError = 0;
  CloseFile(file);
}

TEST_F(TextFileTest, WritesLinesWithCarriageReturnLineFeed) {
  const std::string path = dir.PathOf("out");
  const std::string longLine(100000, 'y');
  TextFile file;
  Bind(file, path);
  OpenForReplacing(file, IfMissing::Create);
  for (const std::string& line : {std::string("x"), std::string(), longLine, std::string("z")}) WriteLine(file, line);
  CommitReplacement(file);
  CloseFile(file);
  EXPECT_EQ(PendingError, 0u);
  EXPECT_EQ(ReadWholeFile(path), "x\r\n\r\n" + longLine + "\r\nz\r\n");
}

// The first Ctrl-Z ends the text; what follows it must be Ctrl-Z padding, else every reading and the append record
// 106, which names the mark's offset, and the append changes nothing.
TEST_F(TextFileTest, OnlyPaddingMayFollowTheEndOfTextMark) {
  const std::string buffer(TextFileBufferSize, 'b');
  std::string large;
  for (int i = 0; large.size() < (std::size_t(9) << 20); ++i) large += "LINE" + std::to_string(i) + "\r\n";
  const std::string padding(3 << 20, '\x1A');
  const struct {
    const char* what;
    std::string content;
    bool textAfterMark;
  } cases[] = {
      {"a mark at the end", "a\r\n\x1A", false},
      {"padding", "a\r\n\x1A\x1A\x1A", false},
      {"a mark and nothing else", "\x1A", false},
      {"text right after the mark",
       "a\r\n\x1A"
       "b\r\n",
       true},
      {"padding, then text",
       "a\x1A\x1A\x1A"
       "b",
       true},
      {"padding longer than the buffer", "a\x1A" + std::string(100000, '\x1A'), false},
      {"padding longer than the buffer, then text", "a\x1A" + std::string(100000, '\x1A') + "b", true},
      {"a mark just past the first buffer, then text",
       buffer + "\x1A"
                "b",
       true},
      {"a large file, padding across the threads' parts", large + padding, false},
      {"a large file, text in its last byte", large + padding + "b", true},
      {"a large file, a mark in its last bytes, then text",
       large + "\x1A"
               "b",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t mark = c.content.find('\x1A');
    const std::string text = c.content.substr(0, mark);
    const std::string path = dir.Write("text", c.content);
    const unsigned expected = c.textAfterMark ? 106 : 0;
    const auto detail = [] { return std::string(PendingFailure.suffix); };
    const std::string said = ": text follows its end-of-text mark, the Ctrl-Z at offset " + std::to_string(mark);

    PendingError = 0;
    TextFile file;
    Bind(file, path);
    OpenForReading(file);
    LinesInWindows(file, TextFileBufferSize);
    EXPECT_EQ(PendingError, expected) << "in windows";
    EXPECT_TRUE(!c.textAfterMark || detail() == said) << detail();
    CloseFile(file);

    PendingError = 0;
    OpenForReading(file);
    TextBuffer whole;
    EXPECT_TRUE(ReadText(file, whole));
    EXPECT_EQ(PendingError, expected) << "whole";
    EXPECT_TRUE(!c.textAfterMark || detail() == said) << detail();
    EXPECT_TRUE(std::string_view(whole.data, whole.size) == text);
    EXPECT_TRUE(whole.cut);
    CloseFile(file);

    PendingError = 0;
    OpenForAppending(file);
    EXPECT_EQ(PendingError, expected) << "appending";
    EXPECT_TRUE(!c.textAfterMark || detail() == said) << detail();
    PendingError = 0;
    CloseFile(file);
    EXPECT_TRUE(ReadWholeFile(path) == (c.textAfterMark ? c.content : text)) << "the file after the append";
  }
  PendingError = 0;
}

TEST_F(TextFileTest, AppendsAfterTheTextWithALineEndWhereOneIsMissing) {
  const std::string farControlZ = std::string(500, 'q') + std::string(500, '\x1A');
  const struct {
    std::string content;
    std::vector<std::string> lines;
    std::string expected;
  } cases[] = {
      {"", {"NEW"}, "NEW\r\n"},
      {"a\r\n", {"NEW"}, "a\r\nNEW\r\n"},
      {"a", {"NEW", "TWO"}, "a\r\nNEW\r\nTWO\r\n"},
      {"a\r", {"NEW"}, "a\rNEW\r\n"},
      {"a\n", {"NEW"}, "a\nNEW\r\n"},
      {"a\r\n\x1A", {"NEW"}, "a\r\nNEW\r\n"},
      {"a\x1A\x1A", {"NEW"}, "a\r\nNEW\r\n"},
      {farControlZ, {"NEW"}, farControlZ.substr(0, 500) + "\r\nNEW\r\n"},
      // A file that gets no new line keeps its bytes, apart from the mark and its padding.
      {"abc", {}, "abc"},
      {"a\r\n\x1A\x1A", {}, "a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content.substr(0, 20)));
    EXPECT_EQ(AppendTo(c.content, c.lines), c.expected);
  }
}

// Another program that ignores the lock changes the length of a file while this run appends to it: the append stops
// with 116 before its next write or its flush, and the file stays exactly as that program left it, with no NUL bytes.
TEST_F(TextFileTest, AnAppendStopsWhenAnotherProgramChangesTheFilesLength) {
  std::string old;
  for (int i = 0; i < 1000; ++i) old += "OLD LINE " + std::to_string(i) + "\r\n";
  const std::string longLine(100000, 'n');
  enum class When { AfterTheReading, BeforeTheFirstWrite, BetweenWrites, BeforeTheLastWrite, BeforeTheFlush };
  const struct {
    const char* what;
    When when;
  } moments[] = {
      {"between the reading and the opening for the append", When::AfterTheReading},
      {"before the first write", When::BeforeTheFirstWrite},
      {"between two writes", When::BetweenWrites},
      {"before the last write, at the close", When::BeforeTheLastWrite},
      {"before the flush", When::BeforeTheFlush},
  };
  const struct {
    const char* what;
    long long length;  // -1: a line is appended
  } changes[] = {{"emptied", 0}, {"shortened", (long long)(old.size() / 2)}, {"lengthened", -1}};
  for (const auto& moment : moments) {
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(change.what) + " " + moment.what);
      const std::string path = dir.Write("index", old);
      std::string left;
      const auto changeIt = [&] {
        if (change.length >= 0) {
          ASSERT_EQ(truncate(path.c_str(), change.length), 0);
        } else {
          WriteWholeFile(path, ReadWholeFile(path) + "ANOTHER PROGRAM'S LINE\r\n");
        }
        left = ReadWholeFile(path);
      };
      PendingError = 0;
      TextFile file;
      Bind(file, path);
      OpenForReading(file);
      TextBuffer text;
      ASSERT_TRUE(ReadText(file, text));
      if (moment.when == When::AfterTheReading) changeIt();
      OpenForAppending(file);
      if (moment.when == When::BeforeTheFirstWrite) changeIt();
      WriteLine(file, moment.when == When::BeforeTheLastWrite ? "short" : longLine);
      if (moment.when == When::BetweenWrites) {
        changeIt();
        WriteLine(file, longLine);
      }
      if (moment.when == When::BeforeTheLastWrite || moment.when == When::BeforeTheFlush) changeIt();
      const unsigned before = PendingError;
      PendingError = 0;
      CloseFile(file);
      EXPECT_EQ(std::max(before, PendingError), 116u);
      EXPECT_NE(std::string(PendingFailure.suffix).find("another program"), std::string::npos) << PendingFailure.suffix;
      EXPECT_TRUE(ReadWholeFile(path) == left) << "the file is not as the other program left it";
      PendingError = 0;
    }
  }
}

TEST_F(TextFileTest, AppendedLinesAreReadBack) {
  AppendTo(std::string(500, 'q') + std::string(500, '\x1A'), {"NEW"});
  TextFile file;
  Bind(file, dir.PathOf("append"));
  OpenForReading(file);
  EXPECT_EQ(LinesInWindows(file, SIZE_MAX), (std::vector<std::string>{std::string(500, 'q'), "NEW"}));
  CloseFile(file);
  EXPECT_EQ(PendingError, 0u);
}

// The openings for writing as the commands open their index: replaced, or made where it is missing.
void OpenToReplace(TextFile& file) { OpenForReplacing(file); }
void OpenToCreate(TextFile& file) { OpenForReplacing(file, IfMissing::Create); }

TEST_F(TextFileTest, OpeningFailuresRecordTheirNumbers) {
  EXPECT_EQ(FailureOf(OpenForReading, dir.PathOf("missing")), 2u);
  EXPECT_EQ(FailureOf(OpenForAppending, dir.PathOf("missing")), 2u);
  EXPECT_FALSE(dir.Exists("missing"));
  EXPECT_EQ(FailureOf(OpenForReading, dir.PathOf("nodir/file")), 3u);
  EXPECT_EQ(FailureOf(OpenToCreate, dir.PathOf("nodir/file")), 3u);
  EXPECT_EQ(FailureOf(OpenForReading, dir.Write("plain", "") + "/file"), 3u);
  EXPECT_EQ(FailureOf(OpenForReading, dir.path), 5u);
  EXPECT_EQ(FailureOf(OpenToCreate, dir.path), 5u);
  EXPECT_EQ(FailureOf(OpenToReplace, dir.path), 5u);
  EXPECT_EQ(FailureOf(OpenForAppending, dir.path), 5u);
  // A long name is not cut: the whole of it names the file, and one too long for the system is refused.
  EXPECT_EQ(FailureOf(OpenForReading, dir.PathOf(std::string(300, 'n'))), 3u);
}

TEST_F(TextFileTest, ReadOnlyFileRefusesWriting) {
  const std::string path = dir.Write("readonly", "keep\r\n");
  chmod(path.c_str(), 0444);
  chmod(dir.path.c_str(), 0755);
  // Root is not stopped by permissions: the check runs as the user nobody.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(seteuid(Nobody), 0);
  }
  const unsigned writing = FailureOf(OpenToReplace, path);
  const unsigned appending = FailureOf(OpenForAppending, path);
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_EQ(writing, 5u);
  EXPECT_EQ(appending, 5u);
  EXPECT_EQ(ReadWholeFile(path), "keep\r\n");
}

TEST_F(TextFileTest, FullDiskIsError101) {
  TextFile file;
  Bind(file, "/dev/full");
  OpenForReplacing(file);
  WriteLine(file, "x");
  CommitReplacement(file);
  CloseFile(file);
  EXPECT_EQ(PendingError, 101u);
}

TEST_F(TextFileTest, NoFreeHandleIsError4) {
  const std::string path = dir.Write("some", "x");
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  std::vector<int> held;
  const rlimit low{16, saved.rlim_max};
  setrlimit(RLIMIT_NOFILE, &low);
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
  const unsigned number = FailureOf(OpenForReading, path);
  for (int fd : held) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(number, 4u);
}

TEST_F(TextFileTest, MisuseRecordsTheSystemsOwnNumbers) {
  TextFile file;
  OpenForReading(file);
  EXPECT_EQ(PendingError, 102u);
  PendingError = 0;
  Bind(file, dir.Write("x", "x\r\n"));
  CloseFile(file);
  EXPECT_EQ(PendingError, 103u);
  PendingError = 0;
  TextBuffer text;
  ReadText(file, text);
  EXPECT_EQ(PendingError, 104u);
  PendingError = 0;
  OpenForReading(file);
  WriteLine(file, "x");
  EXPECT_EQ(PendingError, 105u);
  PendingError = 0;
  CloseFile(file);
}

TEST_F(TextFileTest, PendingFailureStopsReadingAndWriting) {
  TextFile file;
  Bind(file, dir.Write("x", "line\r\n"));
  OpenForReading(file);
  PendingError = 7;
  TextBuffer text;
  EXPECT_TRUE(ReadText(file, text));
  EXPECT_EQ(text.size, 0u);
  EXPECT_EQ(PendingError, 7u);
  PendingError = 0;
  CloseFile(file);
}

// The empty name: standard input for reading; standard output, through its own buffer, for writing.
TEST_F(TextFileTest, EmptyNameUsesTheStandardStreams) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const int savedIn = dup(0), savedOut = dup(1);
  dup2(in[0], 0);
  dup2(out[1], 1);
  close(in[0]);
  close(out[1]);
  ASSERT_EQ(write(in[1], "one\r\ntwo", 8), 8);
  close(in[1]);

  Bind(StandardOutput, "");
  OpenStandardOutput();
  TextFile file;
  Bind(file, "");
  OpenForReading(file);
  const std::vector<std::string> lines = LinesInWindows(file, 3);
  WriteLine(StandardOutput, "progress");
  OpenForReplacing(file);
  for (const auto& l : lines) WriteLine(file, l);
  CommitReplacement(file);
  CloseFile(file);
  WriteLine(StandardOutput, "after");
  SendStandardOutput();
  EXPECT_EQ(PendingError, 0u);

  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);
  char buffer[256];
  const ssize_t n = read(out[0], buffer, sizeof buffer);
  close(out[0]);
  StandardOutput = TextFile{};
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  // The order of the WriteLine calls, and the handles 0 and 1 still open after CloseFile.
  EXPECT_EQ(std::string(buffer, std::size_t(n > 0 ? n : 0)), "progress\r\none\r\ntwo\r\nafter\r\n");
}

}  // namespace
