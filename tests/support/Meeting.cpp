// Two runs on one index at once, against the outcomes of the two serial orders.
#include "tests/support/Meeting.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

// Lines that a sort reorders, a description to keep, and a name of a/ that is listed already.
const std::string IndexBefore = "OLD.TXT     my own words\r\nA00007.TXT  listed already\r\nNOTES       \r\n";

// Makes the directory and count empty files in it, numbered from 0 with five digits: letter 'A'
// and i = 7 give "a/A00007.TXT", the name that IndexBefore lists already. O_EXCL makes a name that
// exists fail the assertion, which leaves this function only, not its caller.
void MakeNames(const TempDir& dir, const char* directory, char letter, unsigned count) {
  std::filesystem::create_directory(dir.PathOf(directory));
  for (unsigned i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s/%c%05u.TXT", directory, letter, i);
    const int handle = open(dir.PathOf(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(handle, 0) << name;
    close(handle);
  }
}

// The index, and the copy that a create keeps of it where it held descriptions ("" when there is none).
struct Outcome {
  std::string index, kept;
  bool operator==(const Outcome&) const = default;
};

// A missing copy and an empty one both read as "" here; the check of the directory's listing tells
// them apart.
Outcome Left(const TempDir& dir) { return Outcome{dir.Read("F.IDX"), dir.Exists("F.IDX~") ? dir.Read("F.IDX~") : ""}; }

// Puts back the state that every run pair starts from. A copy left by the pair before would
// otherwise be taken for this one's; removing one that is not there is no error.
void Reset(const TempDir& dir) {
  dir.Write("F.IDX", IndexBefore);
  std::filesystem::remove(dir.PathOf("F.IDX~"));
}

// RunTolvenix returns only when its child has ended, so the second run finds the first one's
// finished index.
Outcome Serially(const TempDir& dir, const std::vector<std::string>& one, const std::vector<std::string>& other) {
  Reset(dir);
  RunOptions options = In(dir);
  EXPECT_EQ(RunTolvenix(one, options).exitCode, 0);
  EXPECT_EQ(RunTolvenix(other, options).exitCode, 0);
  return Left(dir);
}

std::string Named(const std::vector<std::string>& arguments) {
  std::string name;
  for (const auto& argument : arguments) name += (name.empty() ? "" : " ") + argument;
  return "'" + name + "'";
}

}  // namespace

void ExpectSerialOutcomes(const std::vector<std::string>& first, const std::vector<std::string>& second,
                          int repetitions, unsigned namesA, unsigned namesB) {
  SCOPED_TRACE(Named(first) + " and " + Named(second) + " at once");
  TempDir dir;
  MakeNames(dir, "a", 'A', namesA);
  MakeNames(dir, "b", 'B', namesB);
  // The expected outcomes come from the tool itself, run on the same files, and both orders are
  // kept because they may differ.
  const Outcome firstThenSecond = Serially(dir, first, second);
  const Outcome secondThenFirst = Serially(dir, second, first);
  RunOptions options = In(dir);
  int failures = 0;
  // Only outcomes that match neither order count as failures; the third one ends the loop, a wrong
  // exit code does not.
  for (int repetition = 0; repetition < repetitions && failures < 3; ++repetition) {
    Reset(dir);
    Child one = Start(first, options);
    // Started before the first is waited for, so that the two can overlap.
    Child other = Start(second, options);
    const RunResult oneResult = Finish(one);
    const RunResult otherResult = Finish(other);
    EXPECT_EQ(oneResult.exitCode, 0) << oneResult.err;
    EXPECT_EQ(otherResult.exitCode, 0) << otherResult.err;
    const Outcome after = Left(dir);
    // Index and copy are compared as a pair: the index of one order beside the copy of the other
    // is no match.
    const bool serial = after == firstThenSecond || after == secondThenFirst;
    EXPECT_TRUE(serial) << "repetition " << repetition << ": the index and its copy are neither serial outcome ("
                        << after.index.size() << " and " << after.kept.size() << " bytes; the serial ones have "
                        << firstThenSecond.index.size() << " and " << firstThenSecond.kept.size() << ", "
                        << secondThenFirst.index.size() << " and " << secondThenFirst.kept.size() << ")";
    failures += !serial;
    // Shows any file that the runs left behind, and an F.IDX~ that exists but is empty.
    EXPECT_EQ(dir.Listing(), after.kept.empty() ? "F.IDX\na\nb\n" : "F.IDX\nF.IDX~\na\nb\n");
  }
}

const std::vector<Meeting>& Meetings() {
  static const std::vector<Meeting> meetings = {
      {"TwoUpdates", {"u", "F.IDX", "a/"}, {"u", "F.IDX", "b/"}},
      {"UpdateAndSort", {"u", "F.IDX", "a/"}, {"s", "F.IDX"}},
      {"CreateAndUpdate", {"i", "F.IDX", "a/"}, {"u", "F.IDX", "b/"}},
      {"TwoSorts", {"s", "F.IDX"}, {"s", "F.IDX"}},
  };
  return meetings;
}

void PrintTo(const Meeting& meeting, std::ostream* out) { *out << meeting.name; }
