// The memory a run may use: the least of its address-space limit, its cgroup's memory limit and half the memory the
// system has available, less a margin. Computed once, when a command first asks for it, and said nowhere.
#pragma once

#include <cstdint>

// The budget in bytes, 1 MB at the least. A limit that cannot be read counts as none.
std::uint64_t MemoryBudget();
