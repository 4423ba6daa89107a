// Temporary directories for tests.
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

// Creates a uniquely named directory under TMPDIR, or under /tmp when that is unset or empty, and
// removes it on destruction. The constructor sets path, from which the other members build theirs.
// Write and Read pass through PathOf to the whole-file helpers, which throw when a file cannot be
// opened, while the destructor ignores errors.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tolvenix-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  // An exception leaving a destructor would end the test process, hence the error_code overloads.
  std::error_code ignored;
  // Tests make read-only files and directories, this one too: give the owner rights back before removing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  // The iterator enters a directory only on increment, after the body has made it accessible.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // permissions follows links, so a link's target, perhaps outside the directory, would be
    // changed.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
  }
  std::filesystem::remove_all(path, ignored);
}

std::string TempDir::PathOf(std::string_view name) const { return path + "/" + std::string(name); }

std::string TempDir::Write(std::string_view name, std::string_view content) const {
  const std::string full = PathOf(name);
  WriteWholeFile(full, content);
  return full;
}

std::string TempDir::Read(std::string_view name) const { return ReadWholeFile(PathOf(name)); }

bool TempDir::Exists(std::string_view name) const {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(PathOf(name), ignored));
}

std::string TempDir::Listing() const {
  std::vector<std::string> names;
  // Subdirectories are named but not entered.
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const auto& name : names) listing += name + "\n";
  return listing;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  // An empty file sets failbit on content only, and the result is an empty string.
  content << in.rdbuf();
  return content.str();
}

void WriteWholeFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}
