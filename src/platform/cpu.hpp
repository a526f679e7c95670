#pragma once
// How many processors this process may run on.

namespace quelora::platform {

// The processors in the process's CPU affinity mask (so `taskset -c 0` gives 1), else the
// online processors; at least 1.
unsigned AvailableCpuCount();

}  // namespace quelora::platform
