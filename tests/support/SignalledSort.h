// Sorts interrupted by a signal at moments spread over a whole sort, and what every such run must leave.
#pragma once

#include <string>

// Sorts a copy of original in a fresh directory (with an address-space limit of memoryLimit bytes where it is not
// -1), once whole and then with SIGINT and with SIGTERM at each of parts + 1 moments spread over that time (and a
// little past it), and expects each time: the run ended by the signal (255 for a break) or whole; the file either
// original or sorted, and sorted when the run ended whole; nothing beside it.
void ExpectSignalsLeaveOldOrSorted(const std::string& original, const std::string& sorted, int parts,
                                   long long memoryLimit = -1);
