// Shows that a TextBuffer keeps its text and zero slack through growth and shrinking, and stays one mapping of its
// own, advised for huge pages as a whole: only then can the system move it without a copy that holds the text twice.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "system/TextBuffer.h"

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
  AppendText(text, pattern);
  // Far beyond what is written: pages that are never touched cost nothing.
  for (const std::size_t capacity : {std::size_t(64) << 20, std::size_t(1) << 30}) {
    SCOPED_TRACE(capacity);
    ReserveText(text, capacity);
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
  TextBuffer moved = std::move(text);
  EXPECT_EQ(text.data, nullptr);
  EXPECT_TRUE(HoldsPattern(moved, Written));
  ReleaseText(moved);
  EXPECT_EQ(moved.data, nullptr);
  EXPECT_EQ(moved.capacity, 0u);
}

}  // namespace
