// Two runs on one index at once: whatever the timing, the index must end as one of the two serial orders leaves it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Runs first and second (argument lists for tolvenix, working in a directory that holds the index F.IDX, and the
// directories a/ and b/ of distinct new names) at the same moment, repetitions times, and expects every time: both
// exit 0, and F.IDX is what running first then second, or second then first, makes of it.
void ExpectSerialOutcomes(const std::vector<std::string>& first, const std::vector<std::string>& second,
                          int repetitions, unsigned namesA = 4000, unsigned namesB = 3000);

// The four ways in which two runs meet on one index: two updates, an update and a sort, a create and an update, two
// sorts (the updates and the create of a/ and b/).
struct Meeting {
  const char* name;
  std::vector<std::string> first, second;
};
const std::vector<Meeting>& Meetings();
// How GoogleTest shows a meeting: by its name.
void PrintTo(const Meeting& meeting, std::ostream* out);
