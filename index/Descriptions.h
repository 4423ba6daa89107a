// The descriptions an index holds: text that a person put after a name, which a new listing must never lose.
//
// A line holds one where it holds a word after a blank (text after a name's padding, or after a space or a tab that
// follows a name) and is not a line that the new listing holds too, as a name with a space in it is listed. Text
// after the end-of-text mark, but for more Ctrl-Z bytes, is what a person may want too, and counts as one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct IndexLines {
  std::vector<std::uint64_t> worded;  // a hash of each line with a word after a blank, without the blanks at its end
  std::uint64_t longer = 0;           // such lines longer than any name: no listing holds them
  bool afterMark = false;             // text other than padding follows the end-of-text mark
  bool ended = false;                 // the end-of-text mark was met
  // The line that the stretches so far end inside: its first bytes, whether more than a name's blanks were left out
  // of them, whether it holds a word after a blank, and whether its last byte is a blank.
  std::string partial;
  bool partialTooLong = false;
  bool partialWorded = false;
  bool partialBlank = false;
};

// Takes in the lines of the next stretch of a text, as it comes; FinishLines takes the last, which no line end ended.
void TakeLines(IndexLines& lines, std::string_view stretch);
void FinishLines(IndexLines& lines);
// Whether any line of old may hold a description, so that the new listing must be looked at.
bool MayHoldDescriptions(const IndexLines& old);
// How many lines of old hold a description against the new listing fresh.
std::uint64_t DescriptionsOf(const IndexLines& old, IndexLines& fresh);
