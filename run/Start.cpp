// StartProgram: everything the program needs in place before the banner.
#include <fcntl.h>
#include <new>

#include "console/Progress.h"
#include "run/CommandLine.h"
#include "run/RunError.h"
#include "system/Signals.h"
#include "system/StandardHandles.h"
#include "system/System.h"
#include "textfile/TextFile.h"

namespace {

// A handle 0, 1 or 2 that the caller left closed would be handed to the first file the program opens,
// and the banner would go into the index file. /dev/null holds the place instead, and standard input and
// output remember that they were closed, so that reading or writing them still fails.
void FillStandardHandles() {
  for (int handle = 0; handle <= 2; ++handle) {
    if (System::IsOpen(handle)) {
      LearnStandardHandle(handle);
      continue;
    }
    MarkClosedAtStart(handle);
    const int opened = System::Open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != handle) {
      System::DuplicateTo(opened, handle);
      System::Close(opened);
    }
  }
}

}  // namespace

void StartProgram(int argc, char** argv) {
  // The handlers come first: a break during the first calls is a break, not the default's death.
  InstallSignalHandlers();
  FillStandardHandles();
  SetCommandLine(argc, argv);
  StartProgress();
  // A failed operator new has no place of its own to report (a string, a small table): the report names this one.
  std::set_new_handler([] { OutOfMemory(); });
  Bind(StandardInput, "");
  OpenForReading(StandardInput);
  Bind(StandardOutput, "");
  OpenStandardOutput();
}
