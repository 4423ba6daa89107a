// What the start learned of the standard handles.
#include "system/StandardHandles.h"

#include <sys/stat.h>
#include <unistd.h>

#include "system/System.h"

namespace {

bool StandardHandleStream[3] = {false, false, false};

}  // namespace

void LearnStandardHandle(int handle) {
  struct stat info;
  if (handle >= 0 && handle <= STDERR_FILENO && System::Status(handle, info) == 0) {
    StandardHandleStream[handle] = System::IsStream(info);
  }
}

bool StandardHandleIsStream(int handle) {
  return handle >= 0 && handle <= STDERR_FILENO && StandardHandleStream[handle];
}
