// The floor of a rewrite that holds its text in memory, for the benchmark: reads a file whole into fresh memory on
// every core at once, writes it to a new file beside the target, makes it durable (fsync), renames it over the target
// and syncs the directory. A sort pays at least this when it reads its text into memory of its own.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: MemoryCopy FROM TO\n", stderr);
    return 2;
  }
  const std::string to = argv[2];
  const std::string temporary = to + ".new";
  const int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) return 1;
  const std::size_t size = std::size_t(info.st_size);
  char* text =
      size == 0 ? nullptr
                : static_cast<char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (text == MAP_FAILED) return 1;
  const unsigned threads = std::thread::hardware_concurrency() == 0 ? 1 : std::thread::hardware_concurrency();
  std::vector<std::thread> readers;
  bool failed = false;
  for (unsigned t = 0; t < threads; ++t) {
    readers.emplace_back([&, t] {
      const std::size_t from = size / threads * t, end = t + 1 == threads ? size : size / threads * (t + 1);
      for (std::size_t at = from; at < end;) {
        const ssize_t n = pread(in, text + at, end - at, off_t(at));
        if (n <= 0) {
          failed = true;
          return;
        }
        at += std::size_t(n);
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (failed || out < 0) return 1;
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = write(out, text + at, size - at);
    if (n <= 0) return 1;
    at += std::size_t(n);
  }
  if (fsync(out) != 0 || close(out) != 0 || rename(temporary.c_str(), to.c_str()) != 0) return 1;
  const std::size_t slash = to.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : to.substr(0, slash + 1);
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return dir >= 0 && fsync(dir) == 0 ? 0 : 1;
}
