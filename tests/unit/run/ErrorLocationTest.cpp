// Shows that the table of error locations holds exactly the source files that can stop the program: each of its
// paths is a file of the tree that checks for a pending failure or stops for memory, each file that does has a
// number, and no row takes a retired number. Read from the sources, as the build compiles them.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/ErrorLocation.h"

namespace {

const std::filesystem::path Source = TOLVENIX_SOURCE_DIR;

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A file stops the program where it calls a check or the out-of-memory stop, or records memory that it could not
// have (each with the caller's place filled in), which the next check reports from there.
bool CanStopTheProgram(const std::string& text) {
  static const std::regex stop(R"(\b(CheckPendingError|OutOfMemory|RecordOutOfMemory)\(\))");
  return std::regex_search(text, stop);
}

struct Row {
  std::string path;
  unsigned number = 0;
};

std::vector<Row> TableRows(const std::string& table) {
  static const std::regex row(R"re(\{"([^"]+)", 0x([0-9A-Fa-f]{4})\})re");
  std::vector<Row> rows;
  for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it) {
    rows.push_back({(*it)[1].str(), unsigned(std::stoul((*it)[2].str(), nullptr, 16))});
  }
  return rows;
}

TEST(ErrorLocation, TheTableHoldsTheFilesThatCanStopTheProgram) {
  const std::string table = Contents(Source / "run/ErrorLocation.cpp");
  const std::vector<Row> rows = TableRows(table);
  ASSERT_GE(rows.size(), 7u) << "no table read from run/ErrorLocation.cpp";
  // The retired numbers, from the comment that lists them.
  const std::size_t retiredAt = table.find("retired");
  ASSERT_NE(retiredAt, std::string::npos);
  const std::string retiredText = table.substr(retiredAt, table.find("constexpr", retiredAt) - retiredAt);
  std::set<unsigned> retired;
  static const std::regex number(R"(0x([0-9A-Fa-f]{4}))");
  for (std::sregex_iterator it(retiredText.begin(), retiredText.end(), number), end; it != end; ++it) {
    retired.insert(unsigned(std::stoul((*it)[1].str(), nullptr, 16)));
  }
  EXPECT_FALSE(retired.empty());
  std::set<unsigned> numbers;
  std::set<std::string> paths;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_TRUE(numbers.insert(row.number).second) << "a number given twice";
    EXPECT_EQ(retired.count(row.number), 0u) << "a retired number given again";
    paths.insert(row.path);
    // What the program itself reports for the file, through the path the compiler gives it.
    EXPECT_EQ(LocationOf((Source / row.path).c_str(), 1).file, row.number);
    ASSERT_TRUE(std::filesystem::is_regular_file(Source / row.path)) << "no such file in the tree";
    EXPECT_TRUE(CanStopTheProgram(Contents(Source / row.path))) << "a row that no report can show";
  }
  for (const char* room : {"app", "commands", "listing", "directory", "sort", "index", "spill", "run", "textfile",
                           "workfiles", "console", "errors", "planner", "system"}) {
    for (const auto& entry : std::filesystem::directory_iterator(Source / room)) {
      const std::string path = std::string(room) + "/" + entry.path().filename().string();
      if (CanStopTheProgram(Contents(entry.path()))) {
        EXPECT_EQ(paths.count(path), 1u) << path << " can stop the program, and its reports would show 0000";
      }
    }
  }
}

}  // namespace
