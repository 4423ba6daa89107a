// The holder of a private tmpfs: it unshares its mount namespace, mounts, and waits until the test lets it go.
#include "tests/support/Mounts.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

std::string WhyNoMountNamespace() {
  static const std::string why = [] {
    if (geteuid() != 0) return std::string("needs root, to mount");
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) return std::string("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) return std::string("fork failed");
    if (pid == 0) {
      int error = 0;
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) error = errno;
      _exit(write(answer[1], &error, sizeof error) == sizeof error ? 0 : 1);
    }
    close(answer[1]);
    int error = -1;
    const bool told = read(answer[0], &error, sizeof error) == sizeof error;
    close(answer[0]);
    waitpid(pid, nullptr, 0);
    if (told && error == 0) return std::string();
    return "no mount namespace of its own with a private root: " +
           std::string(told ? std::strerror(error) : "the child said nothing") +
           (told && error == EINVAL ? " (the root is no mount point, as in a chroot)" : "");
  }();
  return why;
}

PrivateTmpfs::PrivateTmpfs(const std::string& where, long long size) : path(where) {
  int ready[2], hold[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  if (pipe2(hold, O_CLOEXEC) != 0) {
    close(ready[0]), close(ready[1]);
    return;
  }
  holder = fork();
  if (holder == 0) {
    close(ready[0]);
    close(hold[1]);
    const std::string options = "size=" + std::to_string(size) + ",mode=0777";
    const bool mounted = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount("tolvenix-test", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    const char answer = mounted ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1 || !mounted) _exit(1);
    char ignored;
    while (read(hold[0], &ignored, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  release = hold[1];
  char answer = 'n';
  if (holder > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y') {
    namespace_ = open(("/proc/" + std::to_string(holder) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
  }
  close(ready[0]);
}

PrivateTmpfs::~PrivateTmpfs() {
  if (namespace_ >= 0) close(namespace_);
  if (release >= 0) close(release);
  if (holder > 0) waitpid(holder, nullptr, 0);
}

std::string PrivateTmpfs::Seen(const std::string& name) const {
  return "/proc/" + std::to_string(holder) + "/root" + path + "/" + name;
}
