// A fresh temporary directory per test, removed with everything in it when the test ends.
#pragma once

#include <string>
#include <string_view>

struct TempDir {
  std::string path;

  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string PathOf(std::string_view name) const;
  // Writes content to name (relative to the directory) and returns the full path.
  std::string Write(std::string_view name, std::string_view content) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // The names in the directory, sorted; for checking that nothing was left behind.
  std::string Listing() const;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view content);
