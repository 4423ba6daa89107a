// The words of the status line: sizes in decimal units named as such, and on a narrow terminal a shorter name, then
// none, never a cut number, but where the terminal is narrower than the amount itself.
#include <gtest/gtest.h>

#include <string>

#include "console/StatusText.h"

namespace {

std::string Fitted(const StatusFacts& facts, std::size_t room) {
  StatusText text;
  EXPECT_TRUE(FitStatus(text, facts, room));
  const std::string line(text.bytes, text.length);
  EXPECT_EQ(text.width, Characters(line)) << line;
  EXPECT_LE(text.width, room) << line;
  return line;
}

TEST(StatusText, SizesAreInDecimalUnitsAndNeverMoreThanWasDone) {
  const struct {
    std::uint64_t bytes;
    const char* shown;
  } cases[] = {{0, "0 kB"},
               {999, "0 kB"},
               {1'000, "1 kB"},
               {999'999, "999 kB"},
               {1'000'000, "1 MB"},
               {316'999'999, "316 MB"},
               {999'999'999, "999 MB"},
               {1'000'000'000, "1.0 GB"},
               {1'999'999'999, "1.9 GB"},
               {2'100'858'890, "2.1 GB"},
               {9'999'999'999, "9.9 GB"},
               {10'000'000'000, "10 GB"},
               {1'234'567'890'123, "1234 GB"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Fitted({Step::Writing, "F", 0, c.bytes, 0}, 200), std::string("tolvenix: writing 'F': ") + c.shown)
        << c.bytes;
  }
}

TEST(StatusText, EachStepSaysWhatItDoesAndHowFar) {
  const struct {
    StatusFacts facts;
    const char* shown;
  } cases[] = {
      {{Step::Reading, "BIG.IDX", 2'100'858'890, 316'000'000, 0.3},
       "tolvenix: reading 'BIG.IDX': 316 MB of 2.1 GB (1.0 GB/s)"},
      // No rate in the first fifth of a second: it would say little yet.
      {{Step::Reading, "", 0, 0, 0.1}, "tolvenix: reading the standard streams: 0 kB"},
      {{Step::Sorting, "BIG.IDX", 20'000'000, 0, 3}, "tolvenix: sorting the 20,000,000 lines of 'BIG.IDX'"},
      {{Step::Scanning, "/srv/data/", 0, 412'806, 0.5},
       "tolvenix: scanning '/srv/data/': 412,806 entries (825,612 a second)"},
      {{Step::Writing, "F.IDX", 0, 812'000'000, 2.5}, "tolvenix: writing 'F.IDX': 812 MB (324 MB/s)"},
      {{Step::Merging, "BIG.IDX", 1'436'000'000, 600'000'000, 2},
       "tolvenix: merging the runs of 'BIG.IDX': 600 MB of 1.4 GB (300 MB/s)"},
      {{Step::Waiting, "FILES.IDX", 0, 0, 12.4}, "tolvenix: waiting for another run that holds 'FILES.IDX': 12 s"},
      {{Step::Dealing, "BIG.IDX", 1'436'000'000, 600'000'000, 2},
       "tolvenix: dealing into parts the keys of 'BIG.IDX': 600 MB of 1.4 GB (300 MB/s)"},
      {{Step::Parts, "BIG.IDX", 8, 2, 5}, "tolvenix: listing 'BIG.IDX' in parts: part 3 of 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fitted(c.facts, 200), c.shown);
  StatusText text;
  EXPECT_FALSE(FitStatus(text, {Step::None, "F.IDX", 0, 0, 1}, 200));
}

TEST(StatusText, ANarrowTerminalShortensTheNameNeverTheNumbers) {
  const StatusFacts reading{Step::Reading, "BIG.IDX", 2'100'858'890, 316'000'000, 0.3};
  const StatusFacts writing{Step::Writing, "/srv/data/archive/2026/FILES.IDX", 0, 812'000'000, 2.5};
  const StatusFacts scanning{Step::Scanning, "/home/j\xC3\xBCrgen/Bilder/Urlaub/", 0, 412'806, 0.5};
  const StatusFacts streams{Step::Reading, "", 0, 0, 0.1};
  const StatusFacts sorting{Step::Sorting, "BIG.IDX", 20'000'000, 0, 3};
  const StatusFacts parts{Step::Parts, "BIG.IDX", 8, 2, 5};
  const struct {
    const StatusFacts& facts;
    std::size_t room;
    const char* shown;
  } cases[] = {
      {reading, 56, "tolvenix: reading 'BIG.IDX': 316 MB of 2.1 GB (1.0 GB/s)"},
      // Too short a name to shorten: "tolvenix: " goes first, then the name.
      {reading, 55, "reading 'BIG.IDX': 316 MB of 2.1 GB (1.0 GB/s)"},
      {reading, 46, "reading 'BIG.IDX': 316 MB of 2.1 GB (1.0 GB/s)"},
      {reading, 37, "reading: 316 MB of 2.1 GB (1.0 GB/s)"},  // 40 columns
      // Then the rate; and only where the amount itself does not fit is the line cut.
      {reading, 35, "reading: 316 MB of 2.1 GB"},
      {reading, 20, "reading: 316 MB of 2"},
      // A long name keeps its end after "...".
      {writing, 71, "tolvenix: writing '/srv/data/archive/2026/FILES.IDX': 812 MB (324 MB/s)"},
      {writing, 70, "tolvenix: writing '.../data/archive/2026/FILES.IDX': 812 MB (324 MB/s)"},
      {writing, 60, "tolvenix: writing '...ive/2026/FILES.IDX': 812 MB (324 MB/s)"},
      {writing, 49, "writing '...ve/2026/FILES.IDX': 812 MB (324 MB/s)"},
      {writing, 39, "writing: 812 MB (324 MB/s)"},
      // Characters, not bytes: the name is cut where a character begins.
      {scanning, 81, "tolvenix: scanning '...j\xC3\xBCrgen/Bilder/Urlaub/': 412,806 entries (825,612 a second)"},
      {scanning, 80, "tolvenix: scanning '...\xC3\xBCrgen/Bilder/Urlaub/': 412,806 entries (825,612 a second)"},
      {scanning, 79, "tolvenix: scanning '...rgen/Bilder/Urlaub/': 412,806 entries (825,612 a second)"},
      // The standard streams are named whole or not at all.
      {streams, 40, "reading the standard streams: 0 kB"},
      {streams, 30, "reading: 0 kB"},
      {sorting, 40, "sorting the 20,000,000 lines"},
      {parts, 30, "listing in parts: part 3 of 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fitted(c.facts, c.room), c.shown) << "room " << c.room;
}

}  // namespace
