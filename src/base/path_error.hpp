#pragma once
// The "<op> <path>: <reason>" error of a failed system call. Header-only, so that code built
// without the rest of util (the ELF fuzz target) words these errors the same way.

#include <cstring>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quelora::base {

// The reason is the C library's text for `errnum` with its first letter in lower case, unless
// the text starts with an acronym ("RFS specific error").
inline Error PathError(std::string_view op, std::string_view path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  std::string msg;
  msg.append(op).append(" ").append(path).append(": ").append(reason);
  return Error(std::move(msg));
}

}  // namespace quelora::base
