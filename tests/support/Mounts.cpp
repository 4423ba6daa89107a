// The holder of a private mount: it unshares its mount namespace, mounts (or runs the FUSE program that mounts), and
// waits until the test lets it go.
#include "tests/support/Mounts.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// statfs answers for whatever is mounted at the path now, so the answer changes once the mount
// covers the directory.
bool IsFuse(const std::string& where) {
  struct statfs info {};
  return statfs(where.c_str(), &info) == 0 && info.f_type == FUSE_SUPER_MAGIC;
}

// Starts program, a FUSE file system in the foreground, and waits until its mount is there; its process, or -1.
pid_t RunFuse(const std::string& where, const std::vector<std::string>& program) {
  const pid_t daemon = fork();
  if (daemon == 0) {
    std::vector<char*> argv;
    for (const auto& word : program) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Ends the child without the exit handlers it has inherited; the waiting loop then collects it
    // and returns -1.
    _exit(127);
  }
  // Ten seconds at the most: a program that cannot mount ends, and that ends the wait too.
  for (int tries = 0; daemon > 0 && tries < 1000; ++tries) {
    if (IsFuse(where)) return daemon;
    // WNOHANG gives 0 while the program still runs. Once it has ended it is collected here, so it
    // must not be killed or waited for again.
    if (waitpid(daemon, nullptr, WNOHANG) == daemon) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (daemon > 0) kill(daemon, SIGKILL), waitpid(daemon, nullptr, 0);
  return -1;
}

}  // namespace

std::string WhyNoMountNamespace() {
  // Tried once per process, and the answer kept. The trial is made in a child, because unshare
  // would move the test itself to another namespace.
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
    // Without this the read below would wait forever for a child that died silently, since the
    // parent itself would still hold a writing end.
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

PrivateMount::PrivateMount(const std::string& where, const std::string& type, const std::string& options,
                           const std::vector<std::string>& program)
    : path(where) {
  // ready carries one byte, 'y' or 'n', from the holder; hold carries no data, and its end of file
  // tells the holder to go.
  int ready[2], hold[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  if (pipe2(hold, O_CLOEXEC) != 0) {
    close(ready[0]), close(ready[1]);
    return;
  }
  holder = fork();
  if (holder == 0) {
    close(ready[0]);
    // The holder's own copy of the writing end would keep the end of file from coming, and the
    // destructor would wait without end.
    close(hold[1]);
    // Made private before anything is mounted, so that the mount does not spread to the namespace
    // the test runs in.
    bool mounted = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    pid_t daemon = -1;
    if (mounted && program.empty())
      mounted = mount("tolvenix-test", where.c_str(), type.c_str(), 0, options.c_str()) == 0;
    if (mounted && !program.empty()) mounted = (daemon = RunFuse(where, program)) > 0;
    const char answer = mounted ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1 || !mounted) _exit(1);
    char ignored;
    while (read(hold[0], &ignored, 1) > 0) {
    }
    // The FUSE program is asked to end and is waited for, so that it does not outlive the holder.
    if (daemon > 0) kill(daemon, SIGTERM), waitpid(daemon, nullptr, 0);
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  release = hold[1];
  char answer = 'n';
  if (holder > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y') {
    // Opened while the holder is known to live. This handle is also what Mounted() goes by, so it
    // stays -1 after any failure.
    namespace_ = open(("/proc/" + std::to_string(holder) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
  }
  close(ready[0]);
}

// release must be closed before the wait: the holder ends only when its read sees the end of file.
PrivateMount::~PrivateMount() {
  if (namespace_ >= 0) close(namespace_);
  if (release >= 0) close(release);
  if (holder > 0) waitpid(holder, nullptr, 0);
}

// The path must be absolute, as it is joined without a slash: holder 1234, path "/mnt/t" and name
// "f" give "/proc/1234/root/mnt/t/f". It works only while the holder lives.
std::string PrivateMount::Seen(const std::string& name) const {
  return "/proc/" + std::to_string(holder) + "/root" + path + "/" + name;
}
