// Texts of lines for the tests: made, taken apart, sorted, and the name field as the index holds it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A text of lines, each ended with CR LF.
std::string Lines(const std::vector<std::string>& lines);
// The lines of a text that ends them with lineEnd (CR LF, as the tool writes them; LF for standard error); a last
// part without one is a line marked "(no line end) ", so that comparing shows it.
std::vector<std::string> SplitLines(const std::string& text, const std::string& lineEnd = "\r\n");
// Index-like lines, most with a description, the same for the same seed.
std::vector<std::string> IndexLikeLines(std::size_t count, unsigned seed);
// Where the order is the directory's own, the tests compare what is listed, not in which order.
std::vector<std::string> Sorted(std::vector<std::string> lines);
// The name field as the index holds it: the name, then spaces up to 12 characters. Characters are counted as the
// tool counts them for the names these tests make: a well-formed UTF-8 sequence is one, any other byte one.
std::string Padded(const std::string& name);
// Each name padded, sorted.
std::vector<std::string> PaddedAll(const std::vector<std::string>& names);
