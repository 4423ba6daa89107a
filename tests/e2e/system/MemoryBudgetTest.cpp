// Shows that a run holds no more memory than its budget, which follows the memory that the system says is
// available: an endless line (/dev/zero) ends sort and update with 203 and a peak under the budget, a line that one
// budget holds is 203 under a smaller one and leaves the index as it was; and that a break, SIGTERM or SIGHUP during a
// long read, of /dev/zero or of a large file, is acted on at once, however much has been read; that update of a
// described index holds no more than the index's size and 64 MB; and that a 203 names the place that asked.
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <string>
#include <vector>
#include <unistd.h>

#include "tests/support/Run.h"
#include "tests/support/TempDir.h"

namespace {

constexpr long Megabyte = 1024;  // in kilobytes

// A copy of /proc/meminfo that says availableMegabytes are available; the rest as the system has it.
std::string MemInfoWith(const TempDir& dir, long availableMegabytes) {
  const std::string real = ReadWholeFile("/proc/meminfo");
  const auto at = real.find("MemAvailable:");
  const auto end = real.find('\n', at);
  return dir.Write("meminfo", real.substr(0, at) + "MemAvailable:   " + std::to_string(availableMegabytes * 1024) +
                                  " kB" + real.substr(end));
}

// The budget that availableMegabytes give, in kilobytes, where no cgroup or address-space limit is smaller: half of
// them, less an eighth of that, or 64 MB at the most.
long BudgetFor(long availableMegabytes) {
  const long half = availableMegabytes * Megabyte / 2;
  return half - std::min(half / 8, 64 * Megabyte);
}

long AvailableMegabytes() {
  const std::string info = ReadWholeFile("/proc/meminfo");
  return std::stol(info.substr(info.find("MemAvailable:") + 13)) / 1024;
}

TEST(MemoryBudget, AnEndlessLineIs203WithinTheBudget) {
  if (AddressSanitized) GTEST_SKIP() << "the sanitizers' shadow memory is no part of the budget";
  if (const std::string why = WhyNoMemInfo(); !why.empty()) GTEST_SKIP() << why;
  for (const char* command : {"s", "u"}) {
    SCOPED_TRACE(command);
    TempDir dir;
    RunOptions options = In(dir);
    options.memInfo = MemInfoWith(dir, 1024);
    std::filesystem::create_directory(dir.PathOf("tmp"));
    options.environment = {"TMPDIR=" + dir.PathOf("tmp")};
    const RunResult result = RunTolvenix({command, "/dev/zero"}, options);
    EXPECT_EQ(result.exitCode, 203) << result.err;
    EXPECT_EQ(result.err, "tolvenix: out of memory while working on '/dev/zero' (error 203)\n");
    EXPECT_LT(result.peakKilobytes, BudgetFor(1024)) << "over the budget of 1 GB available";
    std::cerr << command << " /dev/zero, 1 GB available: peak " << result.peakKilobytes / Megabyte << " MB, budget "
              << BudgetFor(1024) / Megabyte << " MB\n";
    EXPECT_EQ(dir.Listing(), "meminfo\ntmp\n");
    EXPECT_EQ(std::filesystem::directory_iterator(dir.PathOf("tmp")), std::filesystem::directory_iterator());
  }
}

// The report of a 203 names the place that asked for the memory: the sort's run that cannot hold its line, the
// update's marking of the index by its lines, each a place of its own, under the same address-space limit.
TEST(MemoryBudget, A203NamesThePlaceThatAskedForTheMemory) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  const struct {
    const char* command;
    const char* file;  // the number of the source file, in run/ErrorLocation.cpp's table
  } cases[] = {{"s", "0032"}, {"u", "0025"}};
  std::string reports[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].command);
    TempDir dir;
    const RunResult result = RunTolvenix({cases[i].command, "/dev/zero"}, WithMemory(dir, 256ll << 20));
    EXPECT_EQ(result.exitCode, 203) << result.err;
    EXPECT_EQ(result.err, "tolvenix: out of memory while working on '/dev/zero' (error 203)\n");
    const std::size_t at = result.out.rfind("Runtime error ");
    ASSERT_NE(at, std::string::npos) << result.out;
    reports[i] = result.out.substr(at);
    const std::regex report(std::string("Runtime error 203 at ") + cases[i].file + ":[0-9A-F]{4}\\.\r\n");
    EXPECT_TRUE(std::regex_match(reports[i], report)) << reports[i];
    EXPECT_EQ(reports[i].find(":0000."), std::string::npos) << "no line: " << reports[i];
  }
  EXPECT_NE(reports[0], reports[1]);
}

// An index with a line of 40 MB, as it is written and as a sort and an update leave it.
enum class Text { Written, Sorted, Updated };
std::string IndexWithALongLine(Text text) {
  const std::string longLine(40 << 20, 'x');
  if (text == Text::Sorted) return "A.TXT\r\nB.TXT\r\n" + longLine + "\r\n";
  return "B.TXT\r\n" + longLine + "\r\nA.TXT\r\n" + (text == Text::Updated ? "F.IDX       \r\n" : "");
}

// The line of 40 MB is within the longest line that 256 MB available allow (half of the budget), beyond what 64 MB
// allow. The texts are made only when needed: the peak counts what this process held when it started the child.
TEST(MemoryBudget, TheBudgetFollowsTheAvailableMemory) {
  if (AddressSanitized) GTEST_SKIP() << "the sanitizers' shadow memory is no part of the budget";
  if (const std::string why = WhyNoMemInfo(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* command;
    long available;
    int exitCode;
    Text after;
  } cases[] = {
      {"s", 256, 0, Text::Sorted},
      {"s", 64, 203, Text::Written},
      {"u", 256, 0, Text::Updated},
      {"u", 64, 203, Text::Written},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " with " + std::to_string(c.available) + " MB available");
    TempDir dir;
    RunOptions options = In(dir);
    options.memInfo = MemInfoWith(dir, c.available);
    dir.Write("F.IDX", IndexWithALongLine(Text::Written));
    const RunResult result = RunTolvenix({c.command, "F.IDX", "F.IDX"}, options);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_LT(result.peakKilobytes, BudgetFor(c.available));
    EXPECT_TRUE(dir.Read("F.IDX") == IndexWithALongLine(c.after));
    EXPECT_EQ(dir.Listing(), "F.IDX\nmeminfo\n");
  }
}

// An index of a million lines, each with a description of eight words, that lists half of a directory of 2,000
// entries (the other half new), written a line at a time: this process holds little when it starts the child.
std::string WriteDescribedIndex(const TempDir& dir, std::vector<std::string>& added) {
  std::filesystem::create_directory(dir.PathOf("scan"));
  const std::string path = dir.PathOf("F.IDX");
  FILE* index = std::fopen(path.c_str(), "w");
  for (int i = 0; i < 1000000; ++i) {
    std::string name = std::string("N").append(std::to_string(i)).append(i % 3 == 0 ? ".LONGER-NAME" : ".TXT");
    if (i < 2000) {
      dir.Write("scan/" + name, "");
      if (i % 2 == 1) {
        added.push_back(Padded(name));
        name = "OTHER" + std::to_string(i);
      }
    }
    std::fputs((Padded(name) + " old notes about it and a draft of the rest\r\n").c_str(), index);
  }
  std::fclose(index);
  return path;
}

// Update's memory follows the directory's names, not the words of the index's descriptions: under an address-space
// limit of the index's size and 64 MB it ends well, and its peak is within that.
TEST(MemoryBudget, UpdateOfADescribedIndexHoldsItsSizeAnd64MB) {
  if (AddressSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
  TempDir dir;
  std::vector<std::string> added;
  const std::string path = WriteDescribedIndex(dir, added);
  const long long size = (long long)std::filesystem::file_size(path);
  const long long limit = size + (64ll << 20);
  const RunResult result = RunTolvenix({"u", "F.IDX", "scan/"}, WithMemory(dir, limit));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_LT(result.peakKilobytes, limit / 1024);
  std::cerr << "an index of " << size / (1 << 20) << " MB: peak " << result.peakKilobytes / Megabyte << " MB\n";
  const std::uint64_t after = std::filesystem::file_size(path);
  ASSERT_GE(after, std::uint64_t(size));
  std::string tail(after - size, '\0');
  FILE* index = std::fopen(path.c_str(), "r");
  std::fseek(index, long(size), SEEK_SET);
  ASSERT_EQ(std::fread(tail.data(), 1, tail.size(), index), tail.size());
  std::fclose(index);
  EXPECT_EQ(Sorted(SplitLines(tail)), Sorted(added));
}

// Index-like lines in three parts of some 3 MB, the first longLines of them after a line of 10 MB that sorts first:
// under 64 MB available a run holds some 12 MB of text, so that each long line is at the head of a run of its own.
std::string WithLongLines(int longLines, bool sorted) {
  std::vector<std::string> lines;
  for (int part = 0; part < 3; ++part) {
    if (part < longLines) lines.push_back(std::string("!").append(10 << 20, char('x' + part)));
    for (int i = 0; i < 100000; ++i)
      lines.push_back(std::string("N").append(std::to_string(part * 100000 + i)).append(".TXT    about it"));
  }
  return Lines(sorted ? Sorted(std::move(lines)) : lines);
}

// The merge holds one such line beside the other runs' buffers; three at once are more than its budget, and 203
// before it takes them. The program itself is in the margin: the peak stays under half of what is available.
TEST(MemoryBudget, TheMergeHoldsLongLinesWithinTheBudget) {
  if (AddressSanitized) GTEST_SKIP() << "the sanitizers' shadow memory is no part of the budget";
  if (const std::string why = WhyNoMemInfo(); !why.empty()) GTEST_SKIP() << why;
  for (const int longLines : {1, 3}) {
    SCOPED_TRACE(std::to_string(longLines) + " long lines");
    TempDir dir;
    RunOptions options = In(dir);
    options.memInfo = MemInfoWith(dir, 64);
    dir.Write("F.IDX", WithLongLines(longLines, false));
    const RunResult result = RunTolvenix({"s", "F.IDX"}, options);
    EXPECT_EQ(result.exitCode, longLines == 1 ? 0 : 203) << result.err;
    EXPECT_LT(result.peakKilobytes, 32 * Megabyte);
    EXPECT_TRUE(dir.Read("F.IDX") == WithLongLines(longLines, longLines == 1));
    EXPECT_EQ(dir.Listing(), "F.IDX\nmeminfo\n");
  }
}

// The signal comes once a quarter of a gigabyte has been read, and the read would go on for a second or more (the
// budget is half of what is available): it is acted on in well under a second. What it took is shown on standard
// error.
TEST(MemoryBudget, ASignalDuringALongReadIsActedOnAtOnce) {
  if (AvailableMegabytes() < 2048) GTEST_SKIP() << "less than 2 GB of memory available: no room for a long read";
  TempDir dir;
  // 16 GB that take no room on the disk: a hole reads as zero bytes, one line.
  const int large = open(dir.PathOf("LARGE.IDX").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(large, 0);
  ASSERT_EQ(ftruncate(large, 16LL << 30), 0);
  close(large);
  for (const char* index : {"/dev/zero", "LARGE.IDX"}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " during the read of " + index);
      Child child = Start({"s", index}, In(dir));
      WaitUntilResident(child, 256 * Megabyte);
      kill(child.pid, signal);
      const auto sent = std::chrono::steady_clock::now();
      const bool ended = EndsWithin(child, std::chrono::seconds(1));
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
      if (!ended) kill(child.pid, SIGKILL);
      const RunResult result = Finish(child);
      EXPECT_TRUE(ended) << "still running a second after the signal";
      if (signal == SIGINT) {
        EXPECT_EQ(result.exitCode, 255);
      } else {
        EXPECT_EQ(result.signal, signal);
      }
      EXPECT_EQ(result.err, "");
      std::cerr << strsignal(signal) << " during the read of " << index << ": ended after " << took.count() << " ms\n";
    }
  }
  EXPECT_EQ(dir.Listing(), "LARGE.IDX\n");
}

}  // namespace
