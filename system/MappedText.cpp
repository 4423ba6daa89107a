// A text mapped where it lies in the page cache, and what a file shortened under it leaves: the system's SIGBUS for a
// page past the file's new end becomes zero pages mapped over the rest of the text, and a note that says so.
#include <atomic>
#include <csignal>
#include <sys/mman.h>

#include "system/System.h"
#include "system/TextBuffer.h"

namespace {

// The one text mapped at a time: the file's pages, without the zero page that follows them. Read by the handler on
// whatever thread met the fault, so lock-free atomics.
std::atomic<char*> MappedStart{nullptr};
std::atomic<std::size_t> MappedBytes{0};
std::atomic<bool> LostPages{false};
std::size_t PageBytes = 4096;
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free);

// Only async-signal-safe calls. A page of the mapped text past the file's end: the rest of the text's pages become
// zero pages, which every thread then reads, and the run goes on to its check of the file, which stops it. Any
// other fault, or no memory for the zero pages, is left to the default: returning re-runs the faulting access, and
// the system then ends the process as it would have without this handler.
extern "C" void OnBusError(int number, siginfo_t* info, void*) {
  char* const start = MappedStart.load(std::memory_order_acquire);
  const std::size_t bytes = MappedBytes.load(std::memory_order_acquire);
  char* const at = static_cast<char*>(info->si_addr);
  if (start != nullptr && at >= start && at < start + bytes) {
    char* const from = start + std::size_t(at - start) / PageBytes * PageBytes;
    const std::size_t rest = std::size_t(start + bytes - from);
    if (mmap(from, rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      LostPages.store(true, std::memory_order_release);
      return;
    }
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(number, &fallback, nullptr);
}

void InstallBusErrorHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    return sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  (void)installed;
}

}  // namespace

MappedFrom MappedFromOf(const struct stat& info) {
  return MappedFrom{true, IdentityOf(info), std::uint64_t(info.st_size), std::int64_t(info.st_ctim.tv_sec),
                    std::int64_t(info.st_ctim.tv_nsec)};
}

bool MapText(TextBuffer& text, int handle, const MappedFrom& from, std::size_t bytes) {
  if (bytes == 0 || MappedStart.load(std::memory_order_acquire) != nullptr) {
    errno = EBUSY;
    return false;
  }
  PageBytes = System::PageSize();
  const std::size_t filePages = (bytes + PageBytes - 1) / PageBytes * PageBytes;
  // One page more than the file's: its zero bytes follow the text, readable, wherever the text ends.
  const std::size_t total = filePages + PageBytes;
  void* block = System::MapMemory(total);
  if (block == nullptr) return false;
  InstallBusErrorHandler();
  if (System::MapFileOver(block, filePages, handle) != 0) {
    const int e = errno;
    System::UnmapMemory(block, total);
    errno = e;
    return false;
  }
  ReleaseText(text);
  LostPages.store(false, std::memory_order_release);
  MappedBytes.store(filePages, std::memory_order_release);
  MappedStart.store(static_cast<char*>(block), std::memory_order_release);
  text.data = static_cast<char*>(block);
  text.size = text.capacity = bytes;
  text.mapped = total;
  text.memory = TextMemory::FileMapping;
  text.from = from;
  text.from.mapped = true;
  return true;
}

bool TextLostPages(const TextBuffer& text) { return text.from.mapped && LostPages.load(std::memory_order_acquire); }

void ForgetMappedText(const TextBuffer& text) {
  if (text.memory != TextMemory::FileMapping || MappedStart.load(std::memory_order_acquire) != text.data) return;
  MappedStart.store(nullptr, std::memory_order_release);
  MappedBytes.store(0, std::memory_order_release);
}
