// TextFile: the buffered, line-oriented text files and standard streams through which everything is read and written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "errors/PendingError.h"
#include "system/FileIdentity.h"
#include "system/TextBuffer.h"

enum class FileState : unsigned char { NeverBound, Closed, Reading, Writing };

// How a file opened for writing treats what it replaces, and what an abandoned run leaves of it.
enum class WriteMode : unsigned char {
  Output,   // standard output: what was sent stays
  Append,   // the text is extended; a stop cuts the file back to where appending began
  Replace,  // a new file is written beside the old one and takes its place at CommitReplacement
};

inline constexpr std::size_t TextFileBufferSize = 64 * 1024;

// A replacement in progress (Replacement*.cpp): a new file that takes the old one's place once it is complete, or,
// where that could not keep what the old one has (another hard link, an owner this user cannot give, a refused
// rename), whose text is copied over the old one's through a recovery file. A device or a FIFO is written directly.
struct Replacement {
  int directory = -1;         // the directory that holds the file, found from the name by handles
  std::string targetName;     // the file's name in that directory
  int newDirectory = -1;      // the directory of the new file: the file's own, or TMPDIR where that refuses
  std::string temporaryName;  // the new file's name there, while it has one
  std::string recoveryName;   // its name as a recovery file, once it has one
  int original = -1;          // the old file, open for writing: the proof that we may write it
  FileIdentity identity;      // the old file, which the name must still lead to at the rename
  std::uint32_t mode = 0;     // the old file's permission bits, owner and group, which a new file is given
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t oldLength = 0;      // the old file's length when the rewrite in place began
  bool direct = false;              // a device or a FIFO, written to as it is
  bool inPlace = false;             // the new text is copied over the old file's at the commit
  bool inTemporary = false;         // the new file is in TMPDIR
  bool placeholder = false;         // the name was made by this run (create of a new index): it goes on failure
  bool extended = false;            // the old file was made longer to reserve room: cut back on failure
  bool overwriting = false;         // the old file's bytes are being replaced: only the recovery file has them
  bool committed = false;           // CommitReplacement has been made: closing no longer discards the new text
  std::uint64_t writeBackFrom = 0;  // where the disk writes not yet started begin
};

// The lock that serialises runs on one index file: held through a handle of its own, which reopenings of the
// TextFile leave alone, from its first opening by name until CloseFile.
struct FileLock {
  int handle = -1;
  FileIdentity identity;  // the file the lock is on
  bool readable = false;  // its handle is open for reading: the file's text can be read through it
  // Where an overlay copied the file up at this run's opening for writing: the identity it had, and the change
  // time that the copy gave it, from which any later change moves it.
  struct CopyUp {
    bool happened = false;
    FileIdentity from;
    std::int64_t changeSeconds = 0, changeNanoseconds = 0;
  } copyUp;
};

struct ReadState {
  bool dataEnded = false;        // the handle delivered its last byte (or failed)
  std::uint64_t sizeAtOpen = 0;  // size of a regular file when it was opened for reading, else 0
  bool positioned = false;       // the file is read by offset (a regular file that was not empty when opened)
  std::uint64_t offset = 0;      // where the data read so far ends: where a read by offset goes on
  bool markChecked = false;      // the end-of-text mark was met, and what follows it read and checked
  bool regular = false;          // a regular file opened by name: not a device, a FIFO or a standard stream
  MappedFrom atOpen;             // such a file as it was when it was opened, for a text mapped from it
};

struct TextFile;

struct WriteState {
  bool toTerminal = false;         // each line is sent at its end
  bool lineEndOwed = false;        // the appended-to text lacks a final line end
  TextFile* shared = nullptr;      // standard output, when bound to the empty name
  std::uint64_t offset = 0;        // file position after the bytes sent so far
  std::uint64_t keepLength = 0;    // what an abandoned file is cut back to
  std::uint64_t appendedFrom = 0;  // where this run's append began
  bool appendsToFile = false;      // a regular file is appended to: its new end is flushed to disk at its close
  bool cutAtOpen = false;          // its end-of-text mark was cut when it was opened
};

struct TextFile {
  int handle = -1;
  FileState state = FileState::NeverBound;
  WriteMode mode = WriteMode::Output;
  std::string name;
  FileLock lock;  // only ever on a regular file opened by name

  // What one opening uses, reset as a whole at the next.
  std::size_t position = 0;  // the next byte of the buffer to fill
  bool stream = false;       // a pipe, FIFO, socket or character device: read and written by System's waits
  ReadState reading;
  WriteState writing;
  Replacement replacing;  // Replace mode only

  std::array<char, TextFileBufferSize> buffer;
};

void Bind(TextFile& file, std::string_view name);
void OpenForReading(TextFile& file);
// Opens StandardOutput, bound to the empty name, for writing.
void OpenStandardOutput();
void OpenForAppending(TextFile& file);
// What OpenForReplacing does with a name that leads to no file.
enum class IfMissing : unsigned char { Fail, Create };
// Writing that never destroys the old content before the new one is complete on disk: the new text takes the old
// one's place at CommitReplacement, and a file closed without it keeps the old text. With IfMissing::Create a
// missing file is made at once, empty, so that it exists while a scan lists its directory; it goes again if the
// new text never comes.
void OpenForReplacing(TextFile& file, IfMissing ifMissing = IfMissing::Fail);
// Makes the new text durable and puts it in the old one's place (or, where that could not keep everything, over
// the old one's, through a recovery file); a failure is recorded, and the old file is then as it was, or, when the
// failure came while its bytes were replaced, finished by the next run from the recovery file.
void CommitReplacement(TextFile& file);
// The old or the new text of a file open for replacing, read a stretch at a time through a buffer of its own, for a
// command that must look at them before the new text takes the old one's place.
struct TextInStretches {
  int handle = -1;
  std::uint64_t offset = 0;
  std::unique_ptr<char[]> buffer;
};
// Opens the old text; false where the file has none (standard output, a device or a FIFO, a file this run made, an
// empty one), or with the failure recorded.
bool OpenOldText(TextFile& file, TextInStretches& text);
// Opens the new text written so far, sending what the buffer holds first; false with the failure recorded.
bool OpenNewText(TextFile& file, TextInStretches& text);
// The next stretch; empty at the end, or with the failure recorded.
std::string_view NextStretch(TextFile& file, TextInStretches& text);
void CloseStretches(const TextFile& file, TextInStretches& text);
// Keeps the old text of a file open for replacing as a new file beside the name it was given, named as
// KeptCopyPath says, with the old file's permission bits, owner, group and attributes; it takes the place of
// whatever held that name. False with the failure recorded, the old file and whatever held the name as they were.
bool KeepOldCopy(TextFile& file);
// Where the copy of the file at path is kept: "NAME~", as editors, cp --backup and sed -i~ keep theirs.
std::string KeptCopyPath(std::string_view path);
// Reads on to the end of the text (the end of the data, or the first Ctrl-Z, which is not taken and which text.cut
// then tells of), or until text holds limit bytes, onto the end of text, as it is: lines with their line ends.
// True once the end of the text is read or a failure is recorded (memory that cannot be had too, error 203 from the
// place that asked for it), and a pending signal stops the reading between reads as a failure, which the caller's
// check acts on.
// With Reading::MapWherePossible a regular file that nothing was read of yet, and that fits within limit, is mapped
// where it lies in the page cache instead (TextMemory::FileMapping), its pages faulted in by the search for its end;
// any other file, and one that cannot be mapped, is read as with Reading::Copy.
enum class Reading : unsigned char { Copy, MapWherePossible };
bool ReadText(TextFile& file, TextBuffer& text, std::size_t limit = SIZE_MAX, Reading how = Reading::Copy);
// Whether the file that text was mapped from is still as it was when it was opened: no page of it lost to a cut,
// the same file, length and change time. False, with the failure recorded (116, action naming what cannot be done),
// where another program changed it meanwhile; true for a text that was never mapped.
bool MappedTextUnchanged(TextFile& file, const TextBuffer& text, const char* action);
// A piece of a text read in pieces (ReadTextInPieces): the bytes read, which are the piece, the byte before it (but
// for the first) and up to the bytes asked for after it, where the line that runs on past its end goes on; the lines
// that begin in [from, to) of them are its own. offset is where data lies in the file.
struct TextPiece {
  const char* data = nullptr;
  std::size_t size = 0;
  std::size_t from = 0, to = 0;
  std::uint64_t offset = 0;
  std::uint64_t index = 0;  // the piece's number, from 0
  unsigned worker = 0;      // the thread's, from 0
};
using PieceWork = void (*)(void* context, const TextPiece& piece);
enum class PiecesRead : unsigned char {
  Whole,     // the whole text was read so, and the file is read to its end
  Declined,  // nothing of the file's reading changed: read it as any text (what was handed on stands for nothing)
  Failed,    // a failure or a signal, recorded
};
// Reads the text of a regular file, open for reading by name and not read yet, in pieces of pieceBytes on several
// threads, each piece handed to work(context, piece) on the thread that read it while its bytes are in the caches.
// Declined for any other file, one with a Ctrl-Z, and one whose length changed meanwhile. At most PiecesOf(...) pieces.
PiecesRead ReadTextInPieces(TextFile& file, std::size_t pieceBytes, std::size_t after, PieceWork work, void* context);
// How many pieces of pieceBytes ReadTextInPieces hands on for file, and on how many threads.
std::uint64_t PiecesOf(const TextFile& file, std::size_t pieceBytes);
unsigned PieceThreads(const TextFile& file, std::size_t pieceBytes);
void WriteLine(TextFile& file, std::string_view text);
// Writes lines that are ready, each with its CR LF: through the buffer when they fit in it, else straight to the file.
void WriteText(TextFile& file, std::string_view lines);
void CloseFile(TextFile& file);

// Standard input and standard output, bound and opened by StartProgram.
extern TextFile StandardInput;
extern TextFile StandardOutput;

// Writes out what standard output holds, recording a failure like WriteLine.
void SendStandardOutput();

// What the exit sequence does with the file a command still has open for writing when the run is abandoned.
void AbandonOpenOutput();

// What standard error says when memory runs out: the file that the command works on, when it has bound one.
FailureDetail OutOfMemoryDetail();
