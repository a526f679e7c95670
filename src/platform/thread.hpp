#pragma once
// A thread with a stack of a chosen size, for the one parse whose recursion needs more stack
// than a thread gets by default. All other concurrent work runs on util's task pool.

#include <cstddef>
#include <functional>

namespace quelora::platform {

// Runs `fn` on a thread of its own with a stack of `stack_bytes` and waits for it. 0, or the
// error number of the failed thread set-up; an exception thrown by `fn` ends `fn` only.
int RunWithStack(size_t stack_bytes, const std::function<void()>& fn);

}  // namespace quelora::platform
