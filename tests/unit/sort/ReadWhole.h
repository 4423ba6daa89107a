// For the sort's unit tests: a file's whole text read into a TextLines, as the sort command reads it.
#pragma once

#include <string>

#include "sort/TextLines.h"
#include "textfile/TextFile.h"

inline void ReadWhole(const std::string& path, TextLines& tree) {
  TextFile file;
  Bind(file, path);
  OpenForReading(file);
  ReadText(file, tree.text);
  CloseFile(file);
}
