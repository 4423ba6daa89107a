// File systems of their own for a test, mounted in a mount namespace that only the test's runs enter, so that
// nothing of them is seen by, or outlives, anything else.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// As root, whether a process can have a mount namespace of its own whose mounts stay in it (the root made a private
// mount first): empty where it can, else why not. Not in a chroot, whose root is no mount point, nor without root.
std::string WhyNoMountNamespace();

// A file system mounted at path (an existing directory), in a namespace that a holder process keeps while this
// lives: of type with options by mount(2), or, where program is given, by running it there in the foreground (a
// FUSE file system such as bindfs) until this goes. Needs root; Mounted() is false where it could not be had.
struct PrivateMount {
  pid_t holder = -1;
  int release = -1;     // closing it ends the holder, and the namespace with it
  int namespace_ = -1;  // for RunOptions::mountNamespace
  std::string path;

  PrivateMount(const std::string& path, const std::string& type, const std::string& options,
               const std::vector<std::string>& program = {});
  ~PrivateMount();
  PrivateMount(const PrivateMount&) = delete;
  PrivateMount& operator=(const PrivateMount&) = delete;

  bool Mounted() const { return namespace_ >= 0; }
  // Where the test itself sees a name inside the file system: through the holder's root.
  std::string Seen(const std::string& name) const;
};

// A private tmpfs of size bytes at path, open to all.
inline PrivateMount PrivateTmpfs(const std::string& path, long long size) {
  return PrivateMount(path, "tmpfs", "size=" + std::to_string(size) + ",mode=0777");
}
