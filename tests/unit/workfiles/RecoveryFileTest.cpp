// Shows which states of an index a recovery file may finish: those that copying its new text over the old one from
// front to back, a page at a time, leaves after a kill or a power cut, however far it came and whatever was cut or
// grown; and no other: not a byte changed by hand, not another text, not a length outside the two. And that a
// recovery file with a byte changed anywhere is no recovery file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempDir.h"
#include "workfiles/RecoveryFile.h"

namespace {

constexpr std::size_t Page = 4096;

std::string TextOf(char letter, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += letter + std::to_string(i * 7919 % 100000) + "\r\n";
  return text.substr(0, size);
}

// A recovery file sealed for the old and the new text, in a directory of its own.
struct Sealed {
  TempDir dir;
  std::string old, fresh;
  int recovery = -1;
  RecoveryTrailer trailer;
  std::vector<std::uint64_t> sums;
  std::vector<char> buffer = std::vector<char>(64 * 1024);

  Sealed(std::string o, std::string n) : old(std::move(o)), fresh(std::move(n)) {
    const int before = open(dir.Write("old", old).c_str(), O_RDONLY);
    recovery = open(dir.Write("recovery", fresh).c_str(), O_RDWR);
    trailer.index = FileIdentity{1, 2};
    trailer.origin = OriginOf(before);
    trailer.oldLength = old.size();
    trailer.newLength = fresh.size();
    EXPECT_EQ(SealRecovery(recovery, before, trailer, Buffer()).number, 0u);
    close(before);
    RecoveryTrailer read;
    EXPECT_TRUE(ReadTrailer(recovery, Size(), read));
    EXPECT_EQ(read.index, trailer.index);
    EXPECT_EQ(read.origin, trailer.origin);
    bool whole = false;
    EXPECT_EQ(CheckRecovery(recovery, read, sums, Buffer(), whole).number, 0u);
    EXPECT_TRUE(whole);
  }
  ~Sealed() { close(recovery); }

  CopyBuffer Buffer() { return CopyBuffer{buffer.data(), buffer.size()}; }
  std::uint64_t Size() const {
    struct stat info {};
    fstat(recovery, &info);
    return std::uint64_t(info.st_size);
  }

  bool Fits(const std::string& index) {
    const int handle = open(dir.Write("index", index).c_str(), O_RDONLY);
    bool fits = false, done = false;
    EXPECT_EQ(FitsRecovery(handle, index.size(), recovery, trailer, sums, Buffer(), fits, done).number, 0u);
    close(handle);
    EXPECT_EQ(done, fits && index == fresh);
    return fits;
  }
};

// The states a copy from front to back leaves, a page at a time: the new text's first pages over the old text,
// which keeps its length until the copy passes it, and at the end cut to the new length.
std::vector<std::string> StatesOfTheCopy(const std::string& old, const std::string& fresh) {
  std::vector<std::string> states = {old};
  for (std::size_t copied = Page; copied < fresh.size() + Page; copied += Page) {
    const std::size_t from = std::min(copied, fresh.size());
    states.push_back(fresh.substr(0, from) + (from < old.size() ? old.substr(from) : ""));
  }
  states.push_back(fresh);
  // Where the file system reserves no room, the new text's tail past the old end is written first.
  for (std::size_t tail = old.size() + 1000; tail < fresh.size(); tail += 5000) {
    states.push_back(old + fresh.substr(old.size(), tail - old.size()));
  }
  return states;
}

TEST(RecoveryFile, EveryStateOfTheCopyFits) {
  for (const auto& [oldSize, newSize] :
       std::vector<std::pair<std::size_t, std::size_t>>{{3 * Page + 100, 5 * Page + 1234},
                                                        {5 * Page + 1234, 3 * Page + 100},
                                                        {0, 2 * Page},
                                                        {2 * Page, 0},
                                                        {4 * Page, 4 * Page}}) {
    SCOPED_TRACE(std::to_string(oldSize) + " bytes rewritten as " + std::to_string(newSize));
    Sealed sealed(TextOf('o', oldSize), TextOf('n', newSize));
    for (const std::string& state : StatesOfTheCopy(sealed.old, sealed.fresh)) {
      EXPECT_TRUE(sealed.Fits(state)) << state.size() << " bytes";
    }
  }
}

// After a power cut the pages that reached the disk are any of those written: each page old or new, in any mix.
TEST(RecoveryFile, AnyMixOfOldAndNewPagesFits) {
  Sealed sealed(TextOf('o', 9 * Page + 17), TextOf('n', 9 * Page + 17));
  std::mt19937 random(28);
  for (int round = 0; round < 50; ++round) {
    std::string state = sealed.old;
    for (std::size_t at = 0; at < state.size(); at += Page) {
      if (random() % 2 == 0) state.replace(at, std::min(Page, state.size() - at), sealed.fresh.substr(at, Page));
    }
    EXPECT_TRUE(sealed.Fits(state));
  }
}

TEST(RecoveryFile, NoOtherStateFits) {
  Sealed sealed(TextOf('o', 5 * Page + 1234), TextOf('n', 3 * Page + 100));
  const std::string& old = sealed.old;
  const std::string& fresh = sealed.fresh;
  const auto edited = [](std::string text, std::size_t at) {
    text[at] ^= 0x20;
    return text;
  };
  const std::string halfway = fresh.substr(0, 2 * Page) + old.substr(2 * Page);
  const struct {
    const char* what;
    std::string index;
  } cases[] = {
      {"the old text with its first byte changed", edited(old, 0)},
      {"the old text with a byte changed in a page", edited(old, 2 * Page + 77)},
      {"the old text with its last byte changed", edited(old, old.size() - 1)},
      {"the new text with a byte changed", edited(fresh, Page)},
      {"the copy halfway with a byte of the old part changed", edited(halfway, 4 * Page + 5)},
      {"another text of the old length", TextOf('x', old.size())},
      {"another text of the new length", TextOf('x', fresh.size())},
      {"longer than either", old + "more\r\n"},
      {"shorter than either", fresh.substr(0, fresh.size() - 1)},
      {"a page written only in part", fresh.substr(0, Page + 100) + old.substr(Page + 100)},
      {"nothing", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(sealed.Fits(c.index)) << c.what;
}

TEST(RecoveryFile, AByteChangedAnywhereMakesItNone) {
  Sealed sealed(TextOf('o', 3 * Page + 100), TextOf('n', 2 * Page + 5));
  const std::uint64_t size = sealed.Size();
  for (const std::uint64_t at :
       {std::uint64_t(0), std::uint64_t(Page + 3), sealed.fresh.size() + 4, size - 100, size - 9, size - 1}) {
    SCOPED_TRACE("byte " + std::to_string(at));
    char byte;
    ASSERT_EQ(pread(sealed.recovery, &byte, 1, off_t(at)), 1);
    const char changed = char(byte ^ 1);
    ASSERT_EQ(pwrite(sealed.recovery, &changed, 1, off_t(at)), 1);
    RecoveryTrailer trailer;
    std::vector<std::uint64_t> sums;
    bool whole = false;
    const bool read = ReadTrailer(sealed.recovery, size, trailer);
    if (read) {
      EXPECT_EQ(CheckRecovery(sealed.recovery, trailer, sums, sealed.Buffer(), whole).number, 0u);
    }
    EXPECT_FALSE(read && whole);
    ASSERT_EQ(pwrite(sealed.recovery, &byte, 1, off_t(at)), 1);
  }
  RecoveryTrailer trailer;
  EXPECT_FALSE(ReadTrailer(sealed.recovery, size - 1, trailer)) << "a file cut short";
  EXPECT_FALSE(ReadTrailer(sealed.recovery, size + 8, trailer)) << "a file grown";
}

}  // namespace
