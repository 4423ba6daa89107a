// The few files of this run that have a name, each with its identity.
#include "workfiles/OwnFiles.h"

#include <string>
#include <sys/stat.h>
#include <vector>

#include "system/System.h"

namespace {

struct OwnFile {
  std::string name;
  FileIdentity identity;
};

std::vector<OwnFile> Files;

}  // namespace

void NoteOwnFile(std::string_view name, const FileIdentity& identity) {
  Files.push_back(OwnFile{std::string(name), identity});
}

bool IsOwnFile(int directory, std::string_view name) {
  for (const OwnFile& file : Files) {
    if (file.name != name) continue;
    // The name only chooses which file to look at: the look decides.
    struct stat info;
    if (System::StatusAt(directory, file.name.c_str(), info) == 0 && IdentityOf(info) == file.identity) return true;
  }
  return false;
}
