// What a command tells a person beside its console text, on standard error: the summary of what it did, where
// standard error is a terminal, and the arguments it was given and ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// One line at the end of a run, on a terminal only: first, a count, what was counted, a preposition and the file
// (its name quoted, or standard output for the empty name): "listed 12 entries in 'FILES.IDX'".
void SayDone(std::string_view verb, std::uint64_t count, std::string_view counted, std::string_view preposition,
             std::string_view file);
// The same with words of its own after the file: "left 'FILES.IDX' alone: its lines are in order already".
void SayDoneWith(std::string_view verb, std::string_view file, std::string_view rest);

// Arguments after the first used ones are ignored: one line says so, and where they look like what the shell makes
// of a pattern that was not quoted (names that exist), shows the command line with the pattern quoted.
void NoteIgnoredArguments(std::size_t used);
