#pragma once
// The wording of a failed system call: "<op> <path>: <reason>", or just the reason where no
// path is involved. Header-only, so that code built without the rest of the tree (the ELF fuzz
// target) words these errors the same way, and users never see two spellings of one reason.

#include <cstring>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quelora::base {

// The payload of the errors below: the system's error number (an errno value), so that a
// caller can tell "exists" or "not found" from other failures and word its own message.
struct SystemErrorNumber {
  int value = 0;
};

// The error number an error of the system carries, or 0.
inline int ErrorNumber(const Error& error) {
  const SystemErrorNumber* n = error.As<SystemErrorNumber>();
  return n != nullptr ? n->value : 0;
}

// The C library's text for `errnum` with its first letter in lower case, unless the text
// starts with an acronym ("RFS specific error").
inline std::string SystemErrorText(int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

inline Error PathError(std::string_view op, std::string_view path, int errnum) {
  std::string msg;
  msg.append(op).append(" ").append(path).append(": ").append(SystemErrorText(errnum));
  return Error(std::move(msg), SystemErrorNumber{errnum});
}

// "<what>: <reason>", for a failed call that names no path.
inline Error SystemError(std::string_view what, int errnum) {
  std::string msg;
  msg.append(what).append(": ").append(SystemErrorText(errnum));
  return Error(std::move(msg), SystemErrorNumber{errnum});
}

}  // namespace quelora::base
