// Shows that a TextBuffer keeps its text and zero slack through growth and shrinking, and stays one mapping of its
// own, advised for huge pages as a whole: only then can the system move it without a copy that holds the text twice;
// and that a text mapped from a file survives a cut of that file.
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "system/TextBuffer.h"
#include "system/Threads.h"
#include "tests/support/TextFill.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mapping that holds address, and whether its flags say it was advised for huge pages ("hg").
struct Mapping {
  std::uintptr_t start = 0, end = 0;
  bool huge = false;
};

Mapping MappingAt(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  Mapping found;
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
      if (inside) found = Mapping{start, end, false};
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      found.huge = line.find(" hg") != std::string::npos;
    }
  }
  return found;
}

bool HugePagesOnRequest() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(setting, modes);
  return modes.find("never]") == std::string::npos && !modes.empty();
}

// More than the 47 bits of address space that a process has.
constexpr std::size_t NoSuchMemory = std::size_t(1) << 60;

bool HoldsPattern(const TextBuffer& text, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; i += 4093) {
    if (text.data[i] != char('a' + i % 26)) return false;
  }
  return true;
}

bool SlackIsZero(const TextBuffer& text) {
  for (std::size_t i = 0; i < TextSlack; ++i) {
    if (text.data[text.size + i] != 0) return false;
  }
  return true;
}

TEST(TextBuffer, GrowsAndShrinksAsOneMappingWithItsText) {
  TextBuffer text;
  constexpr std::size_t Written = std::size_t(3) << 20;
  std::string pattern(Written, ' ');
  for (std::size_t i = 0; i < Written; ++i) pattern[i] = char('a' + i % 26);
  ASSERT_TRUE(AddText(text, pattern));
  // Far beyond what is written: pages that are never touched cost nothing.
  for (const std::size_t capacity : {std::size_t(64) << 20, std::size_t(1) << 30}) {
    SCOPED_TRACE(capacity);
    ASSERT_TRUE(ReserveText(text, capacity));
    ASSERT_GE(text.capacity, capacity);
    EXPECT_EQ(text.size, Written);
    EXPECT_TRUE(HoldsPattern(text, Written));
    EXPECT_TRUE(SlackIsZero(text));
    const Mapping mapping = MappingAt(text.data);
    EXPECT_GE(mapping.end, reinterpret_cast<std::uintptr_t>(text.data + text.capacity + TextSlack))
        << "the block is split in several mappings";
    if (HugePagesOnRequest()) {
      EXPECT_TRUE(mapping.huge) << "not advised for huge pages as a whole";
    }
  }
  ShrinkText(text, 0);
  EXPECT_EQ(text.capacity, Written);
  EXPECT_TRUE(HoldsPattern(text, Written));
  EXPECT_TRUE(SlackIsZero(text));
  const Mapping shrunk = MappingAt(text.data);
  EXPECT_LT(shrunk.end - shrunk.start, std::uintptr_t(64) << 20) << "the memory beyond the text was kept";
  // Memory that no system can give is refused, and the text stays as it was: the caller stops, naming its place.
  const char* const before = text.data;
  EXPECT_FALSE(ReserveText(text, NoSuchMemory));
  EXPECT_EQ(text.data, before);
  EXPECT_EQ(text.capacity, Written);
  EXPECT_TRUE(HoldsPattern(text, Written));
  EXPECT_TRUE(SlackIsZero(text));
  TextBuffer moved = std::move(text);
  EXPECT_EQ(text.data, nullptr);
  EXPECT_TRUE(HoldsPattern(moved, Written));
  ReleaseText(moved);
  EXPECT_EQ(moved.data, nullptr);
  EXPECT_EQ(moved.capacity, 0u);
}

}  // namespace

// A file's text mapped where it lies: the file's bytes, readable zero bytes after them, and, where another program
// cuts the file while it is mapped, the pages past the new end read as zero bytes on any thread (a worker's too,
// which blocks every other signal) and the text says it lost them, where the system would have killed the process.
class MappedFileText : public testing::Test {
 protected:
  void SetUp() override {
    path = testing::TempDir() + "mapped-text-" + std::to_string(getpid());
    for (std::size_t i = 0; content.size() < Bytes; ++i) content += "line " + std::to_string(i) + "\n";
    std::ofstream(path, std::ios::binary) << content;
    handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    struct stat info;
    ASSERT_EQ(fstat(handle, &info), 0);
    ASSERT_TRUE(MapText(text, handle, MappedFromOf(info), content.size()));
  }
  void TearDown() override {
    ReleaseText(text);
    if (handle >= 0) close(handle);
    unlink(path.c_str());
  }

  static constexpr std::size_t Bytes = std::size_t(3) << 20;
  std::string path, content;
  int handle = -1;
  TextBuffer text;
};

TEST_F(MappedFileText, IsTheFileFollowedByZeroBytes) {
  EXPECT_EQ(text.memory, TextMemory::FileMapping);
  ASSERT_EQ(std::string_view(text.data, text.size), content);
  for (std::size_t i = 0; i < TextSlack; ++i) EXPECT_EQ(text.data[text.size + i], 0) << i;
  EXPECT_FALSE(TextLostPages(text));
  // One text is mapped at a time.
  TextBuffer other;
  struct stat info;
  ASSERT_EQ(fstat(handle, &info), 0);
  EXPECT_FALSE(MapText(other, handle, MappedFromOf(info), content.size()));
  // Where the memory for a copy cannot be had, it stays mapped.
  EXPECT_FALSE(ReserveText(text, NoSuchMemory));
  EXPECT_EQ(text.memory, TextMemory::FileMapping);
  EXPECT_EQ(std::string_view(text.data, text.size), content);
  // Grown, it becomes a copy of its own, with the same bytes, and still knows what it was mapped from.
  ASSERT_TRUE(ReserveText(text, text.size + 100));
  EXPECT_EQ(text.memory, TextMemory::Owned);
  EXPECT_EQ(std::string_view(text.data, text.size), content);
  EXPECT_TRUE(text.from.mapped);
  ASSERT_TRUE(AddText(text, "more\n"));
  EXPECT_EQ(std::string_view(text.data, text.size), content + "more\n");
}

TEST_F(MappedFileText, PagesCutAwayReadAsZeroOnEveryThread) {
  const std::size_t kept = Bytes / 3 + 17;
  ASSERT_EQ(truncate(path.c_str(), off_t(kept)), 0);
  // A worker reads the last third, past the cut: its fault is handled on its own thread.
  struct Reading {
    const TextBuffer* text;
    std::size_t from;
    unsigned long sum = 0;
  } reading{&text, 2 * Bytes / 3};
  WorkerThread worker;
  ASSERT_TRUE(StartWorker(
      worker,
      [](void* argument) {
        auto& r = *static_cast<Reading*>(argument);
        for (std::size_t i = r.from; i < r.text->size; ++i) r.sum += static_cast<unsigned char>(r.text->data[i]);
      },
      &reading));
  JoinWorker(worker);
  EXPECT_EQ(reading.sum, 0u);
  EXPECT_TRUE(TextLostPages(text));
  // This thread reads what the cut left, and zero bytes after it, wherever it reads.
  EXPECT_EQ(std::string_view(text.data, kept), std::string_view(content).substr(0, kept));
  for (std::size_t i = kept; i < text.size; i += 4096) EXPECT_EQ(text.data[i], 0) << i;
}
