// The command line: the arguments exactly as the shell delivered them, numbered from 1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

void SetCommandLine(int argc, char** argv);

std::size_t ArgumentCount();
// The n-th argument; the empty string when n is greater than ArgumentCount.
std::string_view Argument(std::size_t n);

// A word as the shell reads it back, for a command line shown to a person: as it is where it holds nothing the shell
// would take apart, else between single quotes.
std::string ShellQuoted(std::string_view word);
