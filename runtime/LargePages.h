// Advice to the system on large allocations that are filled once, start to end.
#pragma once

#include <cstddef>

// Asks for transparent huge pages over the whole 2 MB pages inside [memory, memory + bytes): one page fault
// then fills 2 MB instead of 4 KB. Only advice: ignored where the system does not follow it.
void AdviseLargePages(void* memory, std::size_t bytes);
