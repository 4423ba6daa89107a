// Copying extended attributes from one open file to another.
#include "system/FileAttributes.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "system/System.h"

namespace {

// A file system that keeps no attributes (ENOTSUP, which is EOPNOTSUPP) or has no such call (ENOSYS, as FUSE file
// systems answer) lists none.
bool KeepsNone(int e) { return e == ENOTSUP || e == ENOSYS; }

// The names in the list of a file's extended attributes; 0 or the errno.
int ListAttributes(int handle, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = System::ListAttributes(handle, nullptr, 0);
    if (size < 0) {
      names.clear();
      return KeepsNone(errno) ? 0 : errno;
    }
    names.resize(std::size_t(size));
    if (size == 0) return 0;
    const ssize_t listed = System::ListAttributes(handle, names.data(), names.size());
    if (listed >= 0) {
      names.resize(std::size_t(listed));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

bool InList(const std::vector<char>& names, std::string_view name) {
  for (std::size_t at = 0; at < names.size();) {
    const std::string_view listed(names.data() + at);
    if (listed == name) return true;
    at += listed.size() + 1;
  }
  return false;
}

}  // namespace

bool CannotGive(int e) { return e == EPERM || e == EACCES || e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }

int CopyAttributes(int from, int to) {
  std::vector<char> wanted, present, value;
  if (const int e = ListAttributes(from, wanted); e != 0) return e;
  if (const int e = ListAttributes(to, present); e != 0) return e;
  for (std::size_t at = 0; at < present.size();) {
    const char* name = present.data() + at;
    at += std::string_view(name).size() + 1;
    if (!InList(wanted, name) && System::RemoveAttribute(to, name) != 0 && errno != ENODATA) return errno;
  }
  for (std::size_t at = 0; at < wanted.size();) {
    const char* name = wanted.data() + at;
    at += std::string_view(name).size() + 1;
    ssize_t size;
    for (;;) {
      size = System::GetAttribute(from, name, nullptr, 0);
      if (size < 0) break;
      value.resize(std::size_t(size));
      size = System::GetAttribute(from, name, value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) return errno;
    if (System::SetAttribute(to, name, value.data(), std::size_t(size)) != 0) return errno;
  }
  return 0;
}
