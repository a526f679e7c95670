#include "platform/terminal.hpp"

#include <gtest/gtest.h>

#include "scripted_bytes.hpp"

namespace quelora::platform {
void PrintTo(const Key& k, std::ostream* os) {
  *os << "Key(" << static_cast<int>(k.type) << ", \"" << k.text << "\")";
}

namespace {

using testing::Bytes;
using testing::kPause;
using testing::Script;

std::vector<Key> decodeAll(std::vector<int> bytes) {
  KeyDecoder decoder(Script(std::move(bytes)));
  std::vector<Key> keys;
  for (int i = 0; i < 100; ++i) {
    keys.push_back(decoder.Next());
    if (keys.back().type == KeyType::Eof) break;
  }
  return keys;
}

const Key kEof{KeyType::Eof, ""};
Key ch(std::string s) { return {KeyType::Char, std::move(s)}; }
Key key(KeyType t) { return {t, ""}; }

TEST(KeyDecoder, KeyPresses) {
  struct Case {
    std::vector<int> bytes;
    std::vector<Key> want;  // followed by the end of input
  } cases[] = {
      {Bytes("ab"), {ch("a"), ch("b")}},
      {Bytes("\r\n"), {key(KeyType::Enter), key(KeyType::Enter)}},
      {Bytes("\x7f\x08"), {key(KeyType::Backspace), key(KeyType::Backspace)}},
      {Bytes("\x03x"), {key(KeyType::Interrupt), ch("x")}},
      {Bytes("\x04"), {}},  // Ctrl-D reads as the end of input
      {Bytes("\x1b[A\x1b[B\x1b[C\x1b[D"),
       {key(KeyType::Up), key(KeyType::Down), key(KeyType::Right), key(KeyType::Left)}},
      {Bytes("\x1bOA\x1bOB"), {key(KeyType::Up), key(KeyType::Down)}},
      {Bytes("\x1b[1;5A\x1b[3~z"), {key(KeyType::Up), key(KeyType::Other), ch("z")}},
      {{0x1b, kPause, 'a'}, {key(KeyType::Escape), ch("a")}},
      {Bytes("\x1bx"), {key(KeyType::Other)}},  // Alt-x
      {Bytes("\t\x01\x1a"), {key(KeyType::Other), key(KeyType::Other), key(KeyType::Other)}},
      {Bytes("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"),
       {ch("\xc3\xa9"), ch("\xe4\xb8\xad"), ch("\xf0\x9f\x98\x80")}},
      // Broken UTF-8: the stray byte is dropped, what follows is kept.
      {Bytes("\xc3(x"), {key(KeyType::Other), ch("("), ch("x")}},
      {Bytes("\xff\x80"), {key(KeyType::Other), key(KeyType::Other)}},
      {Bytes("\xc0\xaf"), {key(KeyType::Other)}},      // overlong
      {Bytes("\xed\xa0\x80"), {key(KeyType::Other)}},  // surrogate
      {Bytes("\xc2\x9b"), {key(KeyType::Other)}},      // C1 control
      {{0xe4, kPause, 0xb8, 0xad}, {key(KeyType::Other), key(KeyType::Other), key(KeyType::Other)}},
  };
  for (const auto& c : cases) {
    auto want = c.want;
    want.push_back(kEof);
    EXPECT_EQ(decodeAll(c.bytes), want) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace quelora::platform
