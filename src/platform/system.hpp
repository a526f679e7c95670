#pragma once
// Which system the program is built for, where code above this folder must follow its rules
// (paths, program names) rather than call it.

#include <string_view>

namespace quelora::platform {

#ifdef _WIN32
inline constexpr bool kWindows = true;
// What the name of an executable file ends with.
inline constexpr std::string_view kExecutableSuffix = ".exe";
#else
inline constexpr bool kWindows = false;
inline constexpr std::string_view kExecutableSuffix = "";
#endif

}  // namespace quelora::platform
