// The benchmark's peak memory of a command, fresh memory apart from mapped files: runs it and reads its
// /proc/PID/status every half millisecond until it ends, and prints the peaks of RssAnon (fresh memory: the heap,
// anonymous mappings) and of RssFile + RssShmem (pages of the page cache mapped from files, which other programs share
// and which the system can drop), in MB. GNU time's one figure, the peak of their sum, cannot tell them apart.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// "Name:   value kB" in text, in kB; 0 when it is not there.
long KilobytesOf(const char* text, const char* name) {
  const char* at = std::strstr(text, name);
  return at == nullptr ? 0 : std::strtol(at + std::strlen(name), nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: PeakMemory COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  const std::string path = "/proc/" + std::to_string(child) + "/status";
  long anon = 0, file = 0;
  int status = 0;
  for (;;) {
    const int handle = open(path.c_str(), O_RDONLY);
    if (handle >= 0) {
      char text[8192];
      const ssize_t n = read(handle, text, sizeof text - 1);
      close(handle);
      if (n > 0) {
        text[n] = '\0';
        const long a = KilobytesOf(text, "RssAnon:"),
                   f = KilobytesOf(text, "RssFile:") + KilobytesOf(text, "RssShmem:");
        if (a > anon) anon = a;
        if (f > file) file = f;
      }
    }
    if (waitpid(child, &status, WNOHANG) == child) break;
    const timespec pause{0, 500000};
    nanosleep(&pause, nullptr);
  }
  std::printf("%.0f %.0f\n", double(anon) / 1024, double(file) / 1024);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
