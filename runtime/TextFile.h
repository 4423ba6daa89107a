// TextFile: the buffered, line-oriented text files and standard streams through which everything is read and written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class FileState : unsigned char { NeverBound, Closed, Reading, Writing };

// How a file opened for writing treats what it replaces, and what an abandoned run leaves of it.
enum class WriteMode : unsigned char {
  Truncate,  // the file is cut to nothing first; a stop leaves the whole lines sent before it
  Append,    // the text is extended; a stop cuts the file back to where appending began
  Replace,   // a new file is written beside the old one and renamed over it at CloseFile
};

inline constexpr std::size_t TextFileBufferSize = 64 * 1024;

struct TextFile {
  int handle = -1;
  FileState state = FileState::NeverBound;
  WriteMode mode = WriteMode::Truncate;
  std::string name;

  // Reading.
  std::size_t position = 0;      // next byte to take from the buffer, or to fill in when writing
  std::size_t end = 0;           // valid bytes in the buffer
  bool dataEnded = false;        // the handle delivered its last byte (or failed)
  bool skipLineFeed = false;     // the last line ended with CR: an LF right after it belongs to that line end
  std::uint64_t sizeAtOpen = 0;  // size of a regular file when it was opened for reading, else 0

  // Writing.
  std::size_t sent = 0;             // bytes of the buffer already written by a send in progress
  bool toTerminal = false;          // each line is sent at its end
  bool lineEndOwed = false;         // the appended-to text lacks a final line end
  bool inPlace = false;             // a replacement that has to rewrite the file itself
  TextFile* shared = nullptr;       // standard output, when bound to the empty name
  std::uint64_t offset = 0;         // file position after the bytes sent so far
  std::uint64_t keepLength = 0;     // what an abandoned file is cut back to
  std::uint64_t writeBackFrom = 0;  // Replace: where the disk writes not yet started begin
  int directory = -1;               // Replace: the directory that holds the file and its replacement
  std::string replacementName;      // Replace: the new file, until it is renamed over the old one
  std::string targetName;           // Replace: the name (within directory) that the new file replaces

  std::array<char, TextFileBufferSize> buffer;
};

void Bind(TextFile& file, std::string_view name);
void OpenForReading(TextFile& file);
void OpenForWriting(TextFile& file);
void OpenForAppending(TextFile& file);
// Writing that never destroys the old content before the new one is complete on disk.
void OpenForReplacing(TextFile& file);
bool AtEnd(TextFile& file);
void ReadLine(TextFile& file, std::string& line);
void WriteLine(TextFile& file, std::string_view text);
void CloseFile(TextFile& file);

// Standard input and standard output, bound and opened by StartProgram.
extern TextFile StandardInput;
extern TextFile StandardOutput;

// Writes out what standard output holds, recording a failure like WriteLine.
void SendStandardOutput();

// What the exit sequence does with the file a command still has open for writing when the run is abandoned.
void AbandonOpenOutput();
