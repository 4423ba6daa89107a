// The descriptions an index holds: text that a person put after a name, which a new listing must never lose.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct DescriptionCount {
  std::uint64_t lines = 0;  // the lines that hold one
  std::string partial;      // the start of a line that the stretches so far have not ended
  bool ended = false;       // the end-of-text mark was met: nothing after it is text
};

// Whether a line holds a description: text after its 12-character name field, set apart by a blank (the field ends
// in padding, or a space or a tab follows in what comes after it), so that a long name alone holds none. Blanks at
// the end of the line are no text.
bool HoldsDescription(std::string_view line);
// Counts the lines of the next stretch of a text, as it comes, that hold a description; FinishCounting counts the
// last line, which no line end ended.
void CountDescriptions(DescriptionCount& count, std::string_view text);
void FinishCounting(DescriptionCount& count);
