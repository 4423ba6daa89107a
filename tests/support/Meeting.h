// Two runs on one index at once: whatever the timing, the index must end as one of the two serial orders leaves it.
#pragma once

#include <string>
#include <vector>

// Runs first and second (argument lists for tolvenix, working in a directory that holds the index F.IDX, and the
// directories a/ and b/ of distinct new names) at the same moment, repetitions times, and expects every time: both
// exit 0, and F.IDX is what running first then second, or second then first, makes of it.
void ExpectSerialOutcomes(const std::vector<std::string>& first, const std::vector<std::string>& second,
                          int repetitions, unsigned namesA = 4000, unsigned namesB = 3000);
