// What the start learned of the standard handles.
#include "system/StandardHandles.h"

#include <sys/stat.h>
#include <unistd.h>

#include "system/System.h"

namespace {

// Keeps two flags for each of handles 0 to 2, set by the learning and marking calls and read by
// the two queries. Other handle numbers are ignored when setting and answer false when asked.
bool Stream[3] = {}, Closed[3] = {};

bool IsStandard(int handle) { return handle >= 0 && handle <= STDERR_FILENO; }

}  // namespace

void LearnStandardHandle(int handle) {
  struct stat info;
  if (IsStandard(handle) && System::Status(handle, info) == 0) Stream[handle] = System::IsStream(info);
}

void MarkClosedAtStart(int handle) {
  if (IsStandard(handle)) Closed[handle] = true;
}

bool StandardHandleIsStream(int handle) { return IsStandard(handle) && Stream[handle]; }

bool ClosedAtStart(int handle) { return IsStandard(handle) && Closed[handle]; }
