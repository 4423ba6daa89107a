// Texts of lines for the tests.
#include "tests/support/Lines.h"

#include <algorithm>
#include <random>

// Makes and takes apart texts of lines, and models the padded name field so that expected index
// lines can be built from plain names. The functions keep no state; PaddedAll pads each name with
// Padded and then hands the list to Sorted.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> SplitLines(const std::string& text, const std::string& lineEnd) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(lineEnd, start)) != std::string::npos; start = end + lineEnd.size()) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back("(no line end) " + text.substr(start));
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());  // std::string orders its chars as unsigned bytes
  return lines;
}

std::string Padded(const std::string& name) {
  std::size_t characters = 0;
  int continuations = 0;  // still owed to the sequence that a lead byte began
  for (const unsigned char c : name) {
    if (continuations > 0 && c >= 0x80 && c <= 0xBF) {
      --continuations;
      continue;
    }
    // A lead byte sets how many continuation bytes are passed over uncounted; any other byte sets
    // 0 and counts as one character. The bytes C3 A9 41 make 2 characters, so 10 spaces follow.
    continuations = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    ++characters;
  }
  return characters >= 12 ? name : name + std::string(12 - characters, ' ');
}

std::vector<std::string> PaddedAll(const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (const auto& name : names) lines.push_back(Padded(name));
  // Sorting comes after padding because the added spaces take part in the comparison.
  return Sorted(lines);
}

std::vector<std::string> IndexLikeLines(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> lines(count);
  for (auto& line : lines) {
    for (int i = 0; i < 8; ++i) line += char('A' + random() % 26);
    line += ".TXT    ";
    if (random() % 4 != 0) line += "about file " + std::to_string(random() % 1000000);
  }
  return lines;
}
