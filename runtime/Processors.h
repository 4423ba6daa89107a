// How many processors this process may run on, for sizing the sort's thread pool.
#pragma once

// The processors in the process's affinity mask; at least 1.
unsigned AvailableProcessors();
