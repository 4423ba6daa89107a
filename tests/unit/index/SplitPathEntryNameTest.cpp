// Shows the parts SplitPath gives on Linux (only "/" separates, nothing is cut) and how names are padded.
#include <gtest/gtest.h>

#include "index/EntryName.h"
#include "index/SplitPath.h"

namespace {

// The directory runs through the last "/", and the extension starts at the first dot after it:
// "NOTES.OLD.TXT" gives "NOTES" and ".OLD.TXT", while the dot in "DATA.OLD/FILES" cuts nothing. In
// each row the three parts joined give the path back.
TEST(SplitPath, GivesTheTable) {
  const struct {
    std::string_view path, directory, name, extension;
  } cases[] = {
      {"FILES.IDX", "", "FILES", ".IDX"},
      {"FILES", "", "FILES", ""},
      {"dir/FILES.IDX", "dir/", "FILES", ".IDX"},
      {"/a/b/FILES.IDX", "/a/b/", "FILES", ".IDX"},
      {"NOTES.OLD.TXT", "", "NOTES", ".OLD.TXT"},
      {"DATA.OLD/FILES", "DATA.OLD/", "FILES", ""},
      {"a\\b:c.d", "", "a\\b:c", ".d"},
      {"D:\\DATA\\FILES.IDX", "", "D:\\DATA\\FILES", ".IDX"},
      {"dir/", "dir/", "", ""},
      {"", "", "", ""},
      {"/x", "/", "x", ""},
      {"/", "/", "", ""},
      {"LONGFILENAME.IDX", "", "LONGFILENAME", ".IDX"},
      {".hidden", "", "", ".hidden"},
      {"dir/.", "dir/", "", "."},
      {"README.TEXT", "", "README", ".TEXT"},
  };
  for (const auto& c : cases) {
    const PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.directory, c.directory) << "path '" << c.path << "'";
    EXPECT_EQ(parts.name, c.name) << "path '" << c.path << "'";
    EXPECT_EQ(parts.extension, c.extension) << "path '" << c.path << "'";
  }
}

// The padding counts characters, not bytes: six two-byte characters get six spaces, 18 bytes in
// all. A name of twelve characters or more comes back unchanged.
TEST(EntryName, PadsToTwelveCharacters) {
  const struct {
    std::string_view name, entryName;
  } cases[] = {
      {"A.B", "A.B         "},
      {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
      {"LONGFILENAME.TXT", "LONGFILENAME.TXT"},
      {"a b", "a b         "},
      {"\xC3\xA9.TXT", "\xC3\xA9.TXT       "},  // é is one character: seven spaces, not six
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9      "},
      {"\xFF", "\xFF           "},
  };
  // One string serves all rows and starts filled, so text kept from an earlier call would show:
  // the 16 bytes of "LONGFILENAME.TXT" must give way to the 12 of "a b" padded.
  std::string entryName = "left over from before";
  for (const auto& c : cases) {
    MakeEntryName(entryName, c.name);
    EXPECT_EQ(entryName, c.entryName) << "name '" << c.name << "'";
  }
}

}  // namespace
