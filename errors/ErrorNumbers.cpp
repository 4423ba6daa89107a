// Maps the system's errno values to the run-time error numbers.
#include "errors/ErrorNumbers.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "system/Paths.h"
#include "system/System.h"

unsigned ErrorNumberFor(int e, Request request) {
  switch (e) {
    case ENOENT: return ErrorNumber::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return ErrorNumber::PathNotFound;
    case EMFILE:
    case ENFILE: return ErrorNumber::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return ErrorNumber::AccessDenied;
    case ENOSPC:
    case EDQUOT: return ErrorNumber::DiskFull;
    case EFBIG: return request == Request::Open ? unsigned(EFBIG) : ErrorNumber::DiskFull;
    case EROFS: return ErrorNumber::WriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return ErrorNumber::NotReady;
    case EIO: return ErrorNumber::GeneralFailure;
    default: return unsigned(e);
  }
}

unsigned OpenErrorNumber(int e, std::string_view path) {
  if (e != ENOENT) return ErrorNumberFor(e, Request::Open);
  // "a/b" with "a" missing is a missing directory; "/x" lies in "/", which is always there.
  if (path.find('/') == std::string_view::npos) return ErrorNumber::FileNotFound;
  const std::string directory(SplitDirectory(path).directory);
  struct stat info;
  // A look that a signal interrupted tells nothing: the signal is acted on before this number is reported.
  if (System::StatusOfPath(directory.c_str(), info) != 0 || !S_ISDIR(info.st_mode)) return ErrorNumber::PathNotFound;
  return ErrorNumber::FileNotFound;
}
