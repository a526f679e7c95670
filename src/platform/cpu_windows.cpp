#include <windows.h>

#include <bit>
#include <thread>

#include "platform/cpu.hpp"

namespace quelora::platform {

unsigned AvailableCpuCount() {
  // The processors of the process's affinity mask (start /affinity 1 gives 1).
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process_mask)));
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace quelora::platform
