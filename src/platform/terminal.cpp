#include "platform/terminal.hpp"

#include <cstdint>

namespace quelora::platform {
namespace {

// How long the rest of an escape sequence or of a UTF-8 character may lag behind its first
// byte; a lone Escape is recognised after this.
constexpr int kSequenceTimeoutMs = 50;

bool isContinuation(int b) { return b >= 0 && (b & 0xc0) == 0x80; }

}  // namespace

int KeyDecoder::read(int timeout_ms) {
  if (pending_) {
    int b = *pending_;
    pending_.reset();
    return b;
  }
  return source_(timeout_ms);
}

Key KeyDecoder::Next() {
  int b = read(-1);
  while (b == kNoByte) b = read(-1);
  if (b == kEndOfInput) return {KeyType::Eof, ""};
  switch (b) {
    case 0x03:
      return {KeyType::Interrupt, ""};
    case 0x04:
      return {KeyType::Eof, ""};
    case '\r':
    case '\n':
      return {KeyType::Enter, ""};
    case 0x7f:
    case 0x08:
      return {KeyType::Backspace, ""};
    default:
      break;
  }
  if (b == 0x1b) {
    int c = read(kSequenceTimeoutMs);
    if (c < 0) return {KeyType::Escape, ""};
    if (c == '[' || c == 'O') {
      // CSI: parameter and intermediate bytes, then one final byte; SS3: one final byte.
      int f = read(kSequenceTimeoutMs);
      while (c == '[' && f >= 0x20 && f <= 0x3f) f = read(kSequenceTimeoutMs);
      switch (f) {
        case 'A':
          return {KeyType::Up, ""};
        case 'B':
          return {KeyType::Down, ""};
        case 'C':
          return {KeyType::Right, ""};
        case 'D':
          return {KeyType::Left, ""};
        default:
          return {KeyType::Other, ""};
      }
    }
    return {KeyType::Other, ""};  // Alt plus a key
  }
  if (b < 0x20) return {KeyType::Other, ""};
  if (b < 0x80) return {KeyType::Char, std::string(1, static_cast<char>(b))};

  const int len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  if (len == 0) return {KeyType::Other, ""};
  std::string text(1, static_cast<char>(b));
  uint32_t cp = static_cast<uint32_t>(b) & (0x7fu >> len);
  for (int i = 1; i < len; ++i) {
    int c = read(kSequenceTimeoutMs);
    if (!isContinuation(c)) {
      // Not part of this character: it starts the next key.
      if (c >= 0) pending_ = c;
      return {KeyType::Other, ""};
    }
    text += static_cast<char>(c);
    cp = (cp << 6) | (static_cast<uint32_t>(c) & 0x3f);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ||
      (cp >= 0x80 && cp < 0xa0)) {
    return {KeyType::Other, ""};
  }
  return {KeyType::Char, text};
}

}  // namespace quelora::platform
