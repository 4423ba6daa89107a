// Making and reading the large directories of the parallel scan's tests.
#include "tests/support/HashedDirectories.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <linux/fs.h>
#include <random>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

// Builds lists of awkward names, turns them into files, and reads directories back through ls or
// raw getdents64 records, so that lists from different sources can be compared. The rest sets the
// conditions: a loop-mounted ext4 image, a check of the index flag, and a processor mask narrowed
// around one run. What passes between the functions is a path, an open handle or a list of names.
// The generator is seeded, so the same count and seed give the same names.
std::vector<std::string> MixedNames(unsigned count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> names;
  std::set<std::string> seen;
  names.reserve(count);
  const char* const utf8[] = {"\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xd0\xb4\xd0\xbe\xd0\xbc",
                              "\xf0\x9f\x93\x81"};
  for (unsigned i = 0; names.size() < count; ++i) {
    std::string name;
    switch (i % 8) {
      case 0:  // 255 bytes, the longest a name may be
        name = std::string("long").append(std::to_string(i)).append("_");
        // For i = 0 the prefix "long0_" takes 6 bytes, and one random letter repeated 249 times
        // fills the rest.
        name.append(255 - name.size(), char('a' + random() % 26));
        break;
      case 1: name = std::string(utf8[random() % 4]) + std::to_string(i) + ".txt"; break;
      // g++ 12 warns of an overlap (-Wrestrict) that cannot happen where a literal goes before a temporary string.
      case 2: name = std::string("Case").append(std::to_string(i - 1)); break;  // beside case 3's of the same letters
      // i = 2 and i = 3 give "Case1" and "case1": the different offsets bring both to the same
      // number.
      case 3: name = std::string("case").append(std::to_string(i - 2)); break;
      default: name = std::string("f").append(std::to_string(i)).append(i % 3 == 0 ? ".DAT" : ""); break;
    }
    if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}

void MakeFiles(const std::string& directory, const std::vector<std::string>& names) {
  const int at = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) throw std::runtime_error("cannot open " + directory);
  for (const std::string& name : names) {
    // O_EXCL turns a repeated name, or one that is already there, into an exception instead of
    // silently making fewer files.
    const int handle = openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (handle < 0) throw std::runtime_error("cannot make " + name);
    close(handle);
  }
  close(at);
}

std::vector<std::string> ListedByLs(const std::string& directory) {
  // ls -f prints names as they are when its output is no terminal; none of these names holds a line end.
  const std::string command = "ls -f '" + directory + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run ls");
  std::vector<std::string> names;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line += char(c);
      continue;
    }
    if (line != "." && line != "..") names.push_back(line);
    line.clear();
  }
  pclose(pipe);
  return names;
}

bool IsHashedExt4Directory(const std::string& directory) {
  const int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return false;
  struct statfs info {};
  int flags = 0;
  // The tests stop at the first that fails, so the flags are asked for only where the file system
  // type matched, and a failed call counts as not hashed.
  const bool hashed = fstatfs(handle, &info) == 0 && info.f_type == 0xEF53 &&
                      ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL) != 0;
  close(handle);
  return hashed;
}

RunResult RunOnOneProcessor(const std::vector<std::string>& args, const RunOptions& options) {
  // The child inherits the mask at its fork.
  cpu_set_t saved, one;
  sched_getaffinity(0, sizeof saved, &saved);
  CPU_ZERO(&one);
  // Takes the lowest processor that the saved mask allows, as the system may refuse one outside
  // it: a mask of 2 to 5 gives 2.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  sched_setaffinity(0, sizeof one, &one);
  RunResult result = RunTolvenix(args, options);
  // Without this, later children started from this thread would be held to one processor too.
  sched_setaffinity(0, sizeof saved, &saved);
  return result;
}

std::vector<std::string> NamesOfIndex(const std::string& text) {
  std::vector<std::string> names;
  // Only text before a CR LF counts, so a last part without one is dropped, while a blank line
  // stays as an empty name.
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string name = text.substr(start, end - start);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  return names;
}

LoopMount::LoopMount(unsigned inodes, const std::string& tuning)
    : image(dir.PathOf("ext4.img")), mountPoint(dir.PathOf("mnt")) {
  std::filesystem::create_directory(mountPoint);
  std::string make =
      "truncate -s 6G '" + image + "' && mkfs.ext4 -q -F -N " + std::to_string(inodes) + " '" + image + "'";
  if (!tuning.empty()) make += " && tune2fs -E " + tuning + " '" + image + "' > /dev/null";
  make += " && mount -o loop '" + image + "' '" + mountPoint + "'";
  mounted = std::system(make.c_str()) == 0;
}

LoopMount::~LoopMount() {
  // A destructor's body runs before the members are destroyed, so the file system is unmounted
  // while dir still exists.
  if (mounted) std::system(("umount '" + mountPoint + "'").c_str());
}

std::vector<Positioned> ReadPositioned(int handle) {
  std::vector<Positioned> entries;
  lseek(handle, 0, SEEK_SET);
  std::vector<char> buffer(1 << 16);
  std::uint64_t position = 0;
  for (ssize_t n; (n = getdents64(handle, buffer.data(), buffer.size())) > 0;) {
    for (std::size_t offset = 0; offset < std::size_t(n);) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer.data() + offset);
      // d_off is where the next entry starts, so each entry is stored with the value left by the
      // one before: d_off values 10, 20, 30 give positions 0, 10, 20. The variable lives outside
      // both loops to carry over from one buffer to the next.
      entries.push_back({position, record->d_name});
      position = std::uint64_t(record->d_off);
      offset += record->d_reclen;
    }
  }
  return entries;
}
