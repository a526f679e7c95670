#include <windows.h>

#include "platform/thread.hpp"

namespace quelora::platform {

int RunWithStack(size_t stack_bytes, const std::function<void()>& fn) {
  auto body = [](void* arg) -> DWORD {
    try {
      (*static_cast<const std::function<void()>*>(arg))();
    } catch (...) {
      // Nothing may leave the thread; the caller sees no result.
    }
    return 0;
  };
  HANDLE thread =
      ::CreateThread(nullptr, stack_bytes, body, const_cast<std::function<void()>*>(&fn),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return static_cast<int>(::GetLastError());
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return 0;
}

}  // namespace quelora::platform
