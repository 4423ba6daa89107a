// For the sort's unit tests: a file's whole text read into a LineTree, as the sort command reads it.
#pragma once

#include <string>

#include "runtime/TextFile.h"
#include "sort/LineTree.h"

inline void ReadWhole(const std::string& path, LineTree& tree) {
  TextFile file;
  Bind(file, path);
  OpenForReading(file);
  ReadText(file, tree.text);
  CloseFile(file);
}
