// The memory budget from the address-space limit, the cgroup (v2 memory.max, v1 memory.limit_in_bytes, of the
// process's own cgroup and those above it) and half of MemAvailable.
#include "system/MemoryBudget.h"

#include <fcntl.h>
#include <string>
#include <string_view>

#include "system/System.h"

namespace {

constexpr std::uint64_t Unlimited = ~std::uint64_t(0);

// A small file of /proc or /sys, whole; empty when it cannot be read.
std::string Contents(const std::string& path) {
  std::string text;
  const int handle = System::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = System::Read(handle, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  System::Close(handle);
  return text;
}

// A number at the start of text, or Unlimited for "max", nothing or a value too large to be a limit.
std::uint64_t NumberIn(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return Unlimited;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (Unlimited - 9) / 10) return Unlimited;
    value = value * 10 + std::uint64_t(text[i] - '0');
  }
  return value >= (std::uint64_t(1) << 62) ? Unlimited : value;
}

// The least limit of file in the cgroup at path below root and in every cgroup above it.
std::uint64_t CgroupLimit(const std::string& root, std::string path, const char* file) {
  std::uint64_t least = Unlimited;
  for (;;) {
    const std::uint64_t limit = NumberIn(Contents(root + path + "/" + file));
    if (limit < least) least = limit;
    if (path.empty() || path == "/") return least;
    const std::size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
}

std::uint64_t CgroupMemoryLimit() {
  std::uint64_t least = Unlimited;
  const std::string groups = Contents("/proc/self/cgroup");
  for (std::size_t start = 0; start < groups.size();) {
    std::size_t end = groups.find('\n', start);
    if (end == std::string::npos) end = groups.size();
    const std::string_view line(groups.data() + start, end - start);
    start = end + 1;
    // "hierarchy:controllers:path": v2 has no controllers; v1 names memory among them.
    const std::size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    std::uint64_t limit = Unlimited;
    if (controllers.empty()) {
      limit = CgroupLimit("/sys/fs/cgroup", path, "memory.max");
      const std::uint64_t hybrid = CgroupLimit("/sys/fs/cgroup/unified", path, "memory.max");
      if (hybrid < limit) limit = hybrid;
    } else if (std::string(",").append(controllers).append(",").find(",memory,") != std::string::npos) {
      limit = CgroupLimit("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes");
    }
    if (limit < least) least = limit;
  }
  return least;
}

// "Name:   value kB" of /proc/meminfo or /proc/self/status, in bytes.
std::uint64_t KilobytesOf(const std::string& text, std::string_view name) {
  const std::size_t at = text.find(name);
  if (at == std::string::npos) return Unlimited;
  std::size_t i = at + name.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::uint64_t kilobytes = NumberIn(std::string_view(text).substr(i));
  return kilobytes == Unlimited ? Unlimited : kilobytes * 1024;
}

std::uint64_t ComputeMemoryBudget() {
  std::uint64_t least = CgroupMemoryLimit();
  // Half of MemAvailable, not all: every program draws on it, and the run's own files (the index it reads, the new
  // file or runs it writes) take as much again in the page cache, uncounted. The process's own limits (its cgroup,
  // its address space) are taken whole.
  const std::uint64_t available = KilobytesOf(Contents("/proc/meminfo"), "MemAvailable:");
  if (available != Unlimited && available / 2 < least) least = available / 2;
  // The address space holds what is mapped already (the program, its libraries) and the worker threads' stacks,
  // which count whether touched or not: only the rest is there for data.
  const std::uint64_t addressSpace = System::AddressSpaceLimit();
  if (addressSpace != Unlimited) {
    constexpr std::uint64_t Stacks = std::uint64_t(8) << 20;
    const std::uint64_t used = KilobytesOf(Contents("/proc/self/status"), "VmSize:");
    const std::uint64_t rest = used == Unlimited || used + Stacks >= addressSpace ? 0 : addressSpace - used - Stacks;
    if (rest < least) least = rest;
  }
  // The margin leaves room for the stacks, the buffers and what the system itself needs.
  const std::uint64_t margin = least / 8 > (std::uint64_t(64) << 20) ? std::uint64_t(64) << 20 : least / 8;
  // Below a megabyte nothing useful fits: what cannot be had then is the out-of-memory stop.
  constexpr std::uint64_t Least = std::uint64_t(1) << 20;
  return least - margin > Least ? least - margin : Least;
}

}  // namespace

std::uint64_t MemoryBudget() {
  static const std::uint64_t budget = ComputeMemoryBudget();
  return budget;
}
