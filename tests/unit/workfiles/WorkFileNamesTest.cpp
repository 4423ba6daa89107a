// Shows that a work file's name is the same for every run of one user on one index, so that the next run finds
// what a killed one left, that another index, user or kind of file never shares it, and that it stays a name the
// system takes whatever the index's name.
#include <gtest/gtest.h>

#include <set>

#include "workfiles/WorkFileNames.h"

namespace {

TEST(WorkFileNames, OneNameForEachIndexUserAndKind) {
  const FileIdentity index{2049, 123456789};
  EXPECT_EQ(NameBeside(WorkKind::New, "FILES.IDX", index, 1000), NameBeside(WorkKind::New, "FILES.IDX", index, 1000));
  std::set<std::string> names;
  for (const FileIdentity& identity : {index, FileIdentity{2049, 123456788}, FileIdentity{2050, 123456789}}) {
    for (const unsigned user : {0u, 1000u, 65534u}) {
      for (const WorkKind kind : {WorkKind::New, WorkKind::Work}) {
        EXPECT_TRUE(names.insert(NameBeside(kind, "FILES.IDX", identity, user)).second);
        EXPECT_TRUE(names.insert(NameInTemporary(kind, identity, user)).second);
      }
    }
  }
  const std::string beside = NameBeside(WorkKind::New, "FILES.IDX", index, 1000);
  EXPECT_TRUE(beside.starts_with(".FILES.IDX.tolvenix-new.")) << beside;
  EXPECT_EQ(beside.size(), std::string(".FILES.IDX.tolvenix-new.").size() + 16);
  EXPECT_EQ(NameBeside(WorkKind::Recovery, "FILES.IDX", index, 1000), ".tolvenix-recovery.2049.123456789");
  EXPECT_EQ(NameInTemporary(WorkKind::Recovery, index, 1000), "tolvenix-recovery.1000.2049.123456789");
}

TEST(WorkFileNames, ALongIndexNameGivesUpItsEndNeverTheTag) {
  const FileIdentity index{1, 2};
  const std::string tag = WorkTag(index, 0);
  for (const std::size_t length : {1u, 200u, 255u}) {
    for (const WorkKind kind : {WorkKind::New, WorkKind::Work}) {
      const std::string name = WithRandomTail(NameBeside(kind, std::string(length, 'x'), index, 0), 7);
      EXPECT_LE(name.size(), 255u) << length;
      EXPECT_NE(name.find("." + tag + "."), std::string::npos) << name;
    }
  }
}

}  // namespace
