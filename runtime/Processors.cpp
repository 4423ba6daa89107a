// The processor count from the affinity mask, which (unlike the machine's count) honours taskset and cgroups.
#include "runtime/Processors.h"

#include <sched.h>

unsigned AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? unsigned(count) : 1;
}
