#pragma once
// Error values for failed system calls, worded "<op> <path>: <reason>".

#include <cstring>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace quelora::elfparser {

inline Error sysError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(reason);
  return Error(std::move(text));
}

}  // namespace quelora::elfparser
