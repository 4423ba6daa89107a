// The banner that begins every run, the list of commands, and the word for a first argument that names none.
#pragma once

#include <string_view>

void WriteBanner();
void PrintUsage();
// A first argument that runs nothing is no error: the run ends as it would, with one line on standard error that
// says so, for a mistyped command (x, I, --help) would otherwise pass for a command that did its work.
void NoteNotACommand(std::string_view word);
