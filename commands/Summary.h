// The summary of what a command did, beside its console text: one line on standard error, where that is a terminal.
#pragma once

#include <cstdint>
#include <string_view>

// One line at the end of a run, on a terminal only: the verb, a count, what was counted, a preposition and the file
// (its name quoted, or standard output for the empty name): "listed 12 entries in 'FILES.IDX'".
void SayDone(std::string_view verb, std::uint64_t count, std::string_view counted, std::string_view preposition,
             std::string_view file);
// The same with words of its own after the file: "left 'FILES.IDX' alone: its lines are in order already".
void SayDoneWith(std::string_view verb, std::string_view file, std::string_view rest);
