// Shows which names are the tool's own work files, which create and update never list: the names it makes, and
// no name of a user's that merely looks like one.
#include <gtest/gtest.h>

#include "system/WorkFileNames.h"

namespace {

TEST(WorkFileNames, TheNamesMadeAreKnownAndNoOthers) {
  for (const std::string& made :
       {NameBeside(WorkKind::New, "FILES.IDX", 1, 2), NameBeside(WorkKind::Work, "FILES.IDX", 1, 2),
        NameBeside(WorkKind::Recovery, "FILES.IDX", 2049, 123456789),
        NameBeside(WorkKind::New, std::string(300, 'x'), 0, 0), WithRandomTail(NameBeside(WorkKind::New, "F", 0, 0), 3),
        NameInTemporary(WorkKind::New, 1000, 2049, 77), NameInTemporary(WorkKind::Recovery, 0, 1, 2),
        NameInTemporary(WorkKind::Work, 65534, 4242, 0)}) {
    SCOPED_TRACE(made);
    EXPECT_TRUE(IsWorkFileName(made));
    EXPECT_LE(made.size(), 255u);
  }
  for (const char* user :
       {"FILES.IDX", ".FILES.IDX", ".tolvenix-new", "..tolvenix-new", "x.tolvenix-new", ".x.tolvenix-newer",
        ".x.tolvenix-new.abc", ".x.tolvenix-new.abcdefg", ".tolvenix-recovery.1", ".tolvenix-recovery.a.b",
        "tolvenix-new.txt", "tolvenix-new.1.2", "tolvenix-work.1.2.x", "tolvenix-recovery.1.2.3.4",
        ".tolvenix-recovery.1.2.3", "tolvenix-notes"}) {
    EXPECT_FALSE(IsWorkFileName(user)) << user;
  }
}

}  // namespace
