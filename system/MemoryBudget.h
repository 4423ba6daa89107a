// The memory a run may use: the least of its address-space limit, its cgroup's memory limit and half the memory the
// system has available, less a margin. Computed once, when a command first asks for it, and said nowhere.
#pragma once

#include <cstdint>

// The budget in bytes, 1 MB at the least. A limit that cannot be read counts as none.
std::uint64_t MemoryBudget();

// The stop for memory that a run cannot do without: the handler that the program installed for a failed
// allocation (std::set_new_handler; the run-time error 203), else abort. This layer knows nothing of how the
// program ends.
[[noreturn]] void NoMemory();
