// The arguments a command was given and ignored: one line on standard error says so.
#pragma once

#include <cstddef>

// Arguments after the first used ones are ignored: one line says so, and where they look like what the shell makes
// of a pattern that was not quoted (names that exist), shows the command line with the pattern quoted.
void NoteIgnoredArguments(std::size_t used);
