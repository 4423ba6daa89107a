// A file system of its own for a test, mounted in a mount namespace that only the test's runs enter, so that
// nothing of it is seen by, or outlives, anything else.
#pragma once

#include <string>
#include <sys/types.h>

// As root, whether a process can have a mount namespace of its own whose mounts stay in it (the root made a private
// mount first): empty where it can, else why not. Not in a chroot, whose root is no mount point, nor without root.
std::string WhyNoMountNamespace();

// A tmpfs of size bytes mounted at path (an existing directory), in a namespace that a holder process keeps while
// this lives. Needs root; Mounted() is false where it could not be had.
struct PrivateTmpfs {
  pid_t holder = -1;
  int release = -1;     // closing it ends the holder, and the namespace with it
  int namespace_ = -1;  // for RunOptions::mountNamespace
  std::string path;

  PrivateTmpfs(const std::string& path, long long size);
  ~PrivateTmpfs();
  PrivateTmpfs(const PrivateTmpfs&) = delete;
  PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

  bool Mounted() const { return namespace_ >= 0; }
  // Where the test itself sees a name inside the tmpfs: through the holder's root.
  std::string Seen(const std::string& name) const;
};
