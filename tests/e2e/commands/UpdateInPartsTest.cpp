// Shows that an update whose index's listing does not fit its memory budget, listed in parts, appends what an
// update in memory appends, in the same order.
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/Lines.h"
#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

// The index's listing taken in parts: the same names appended, in the same order, as with memory enough.
TEST(UpdateInParts, AppendsWhatAnUpdateInMemoryAppends) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  TempDir dir;
  std::filesystem::create_directory(dir.PathOf("scan"));
  const std::vector<std::string> lines = IndexLikeLines(500000, 17);
  // Entries that the index lists by their name field, by a longer name, and not at all.
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::string& line = lines[i * 150];
    const std::string name = i % 3 == 0 ? line.substr(0, 12) + "X" : line.substr(0, line.find(' '));
    dir.Write("scan/" + name, "");
  }
  for (int i = 0; i < 500; ++i) dir.Write("scan/NEW" + std::to_string(i) + ".TXT", "");
  const std::string index = Lines(lines) + "NEW7.TXT    listed\r\n";
  dir.Write("in-memory.idx", index);
  dir.Write("in-parts.idx", index);
  const RunResult inMemory = RunTolvenix({"u", "in-memory.idx", "scan/"}, In(dir));
  const RunResult inParts = RunTolvenix({"u", "in-parts.idx", "scan/"}, WithMemory(dir, 16 << 20));
  EXPECT_EQ(inMemory.exitCode, 0) << inMemory.err;
  EXPECT_EQ(inParts.exitCode, 0) << inParts.err;
  const std::string after = dir.Read("in-memory.idx");
  EXPECT_GT(after.size(), index.size() + 499 * 14) << "nothing appended";
  EXPECT_TRUE(dir.Read("in-parts.idx") == after);
  EXPECT_EQ(dir.Listing(), "in-memory.idx\nin-parts.idx\nscan\n");
}

}  // namespace
