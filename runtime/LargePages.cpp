// Transparent huge pages for the arena and the views, where the system gives them on request.
#include "runtime/LargePages.h"

#include <cstdint>
#include <sys/mman.h>

void AdviseLargePages(void* memory, std::size_t bytes) {
  constexpr std::uintptr_t Huge = std::uintptr_t(2) << 20;
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(memory) + Huge - 1) & ~(Huge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(Huge - 1);
  if (end <= start) return;
#if defined(MADV_HUGEPAGE)
  madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}
