#pragma once
// A byte source that plays back a script: each byte in turn, kNoByte where the script has a
// pause, then the end of input.

#include <memory>
#include <string>
#include <vector>

#include "platform/terminal.hpp"

namespace quelora::platform::testing {

// Bytes of `text`; kPause in a script marks a wait that runs out.
inline constexpr int kPause = kNoByte;

inline std::vector<int> Bytes(const std::string& text) {
  std::vector<int> out;
  for (unsigned char c : text) out.push_back(c);
  return out;
}

inline ByteSource Script(std::vector<int> bytes) {
  auto pos = std::make_shared<size_t>(0);
  return [bytes = std::move(bytes), pos](int timeout_ms) -> int {
    while (*pos < bytes.size()) {
      int b = bytes[(*pos)++];
      if (b != kPause) return b;
      if (timeout_ms >= 0) return kNoByte;  // a blocking read waits the pause out
    }
    return kEndOfInput;
  };
}

inline ByteSource Script(const std::string& text) { return Script(Bytes(text)); }

}  // namespace quelora::platform::testing
