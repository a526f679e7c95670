#pragma once
// The interactive terminal: raw (character-at-a-time, no echo) input for prompts, and the
// decoding of key presses from the bytes a terminal sends.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace quelora::platform {

// True when `stream` writes to a terminal (not a file or a pipe).
bool IsTerminal(std::FILE* stream);

// Writes all of `bytes` to standard error, at once and unbuffered (the log's lines); a failure
// is given up silently, as there is nowhere left to report it.
void WriteToStandardError(std::string_view bytes);

enum class KeyType {
  Char,  // one printable character, UTF-8 encoded in Key::text
  Enter,
  Backspace,
  Up,
  Down,
  Left,
  Right,
  Interrupt,  // Ctrl-C
  Eof,        // Ctrl-D, or the input ended
  Escape,     // a lone Escape
  Other,      // anything else (function keys, other control characters, invalid UTF-8)
};

struct Key {
  KeyType type = KeyType::Other;
  std::string text;
  bool operator==(const Key&) const = default;
};

// Next input byte (0..255), waiting at most `timeout_ms` (-1: without limit); kNoByte when
// the wait ran out, kEndOfInput when the input ended or failed.
inline constexpr int kNoByte = -1;
inline constexpr int kEndOfInput = -2;
using ByteSource = std::function<int(int timeout_ms)>;

// Turns the bytes of a terminal into key presses: escape sequences for the arrows (both the
// CSI and SS3 forms), CR or LF as Enter, DEL or BS as Backspace, UTF-8 characters.
class KeyDecoder {
 public:
  explicit KeyDecoder(ByteSource source) : source_(std::move(source)) {}
  Key Next();

 private:
  int read(int timeout_ms);
  ByteSource source_;
  std::optional<int> pending_;
};

// The process's terminal put into raw mode for the life of the object; the previous mode is
// restored by the destructor and also when a terminating signal arrives meanwhile.
class Terminal {
 public:
  // The controlling terminal (/dev/tty), else standard input when it is a terminal.
  static Result<std::unique_ptr<Terminal>> Open();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int ReadByte(int timeout_ms);
  void Write(std::string_view text);

  struct Impl;

 private:
  explicit Terminal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quelora::platform
