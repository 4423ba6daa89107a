// The floor of a safe rewrite, for the benchmark: copies a file to a new one beside the target, makes it durable
// (fsync), renames it over the target and syncs the directory, as any tool that never loses a file must.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: DurableCopy FROM TO\n", stderr);
    return 2;
  }
  const std::string to = argv[2];
  const std::string temporary = to + ".new";
  const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) return 1;
  std::vector<char> buffer(std::size_t(1) << 20);
  for (ssize_t n; (n = read(in, buffer.data(), buffer.size())) != 0;) {
    if (n < 0 || write(out, buffer.data(), std::size_t(n)) != n) return 1;
  }
  if (fsync(out) != 0 || close(out) != 0 || rename(temporary.c_str(), to.c_str()) != 0) return 1;
  const std::size_t slash = to.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : to.substr(0, slash + 1);
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return dir >= 0 && fsync(dir) == 0 ? 0 : 1;
}
