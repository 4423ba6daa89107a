// The run-time error numbers, and how the system's errno values become them.
#pragma once

#include <string_view>

namespace ErrorNumber {
inline constexpr unsigned FileNotFound = 2;
inline constexpr unsigned PathNotFound = 3;
inline constexpr unsigned TooManyOpenFiles = 4;
inline constexpr unsigned AccessDenied = 5;
inline constexpr unsigned InvalidHandle = 6;
inline constexpr unsigned DiskFull = 101;
inline constexpr unsigned NotBound = 102;
inline constexpr unsigned NotOpen = 103;
inline constexpr unsigned NotOpenForReading = 104;
inline constexpr unsigned NotOpenForWriting = 105;
// Text follows the end-of-text mark (a Ctrl-Z that is not padding): the file is refused, and nothing is changed.
inline constexpr unsigned TextAfterEndMark = 106;
inline constexpr unsigned WriteProtected = 150;
inline constexpr unsigned NotReady = 152;
inline constexpr unsigned GeneralFailure = 162;
inline constexpr unsigned OutOfMemory = 203;
}  // namespace ErrorNumber

enum class Request { Open, Read, Write, Other };

// The number for errno e from a request of the given kind. ENOENT is taken as a missing file;
// OpenErrorNumber tells a missing file from a missing directory.
unsigned ErrorNumberFor(int e, Request request);

// The number for errno e from opening path: ENOENT is 3 when a directory of the path is missing.
unsigned OpenErrorNumber(int e, std::string_view path);
