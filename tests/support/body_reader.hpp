#pragma once
// Reading a request body the way the transport does, for the tests of multipart bodies and
// of the forms built on them.

#include <gtest/gtest.h>

#include <istream>
#include <memory>
#include <sstream>
#include <string>

#include "net/multipart.hpp"

namespace quelora::testsupport {

// Every byte of `body`, read `piece` bytes at a time; a failed read fails the test.
inline std::string ReadAll(net::BodySource& body, size_t piece) {
  std::string out;
  std::string buf(piece, '\0');
  for (;;) {
    Result<size_t> n = body.Read(buf.data(), buf.size());
    EXPECT_TRUE(n) << (n ? "" : n.error().message());
    if (!n || *n == 0) break;
    out.append(buf.data(), *n);
  }
  return out;
}

// `text` as a stream a file part can be read from.
inline std::unique_ptr<std::istream> Stream(const std::string& text) {
  return std::make_unique<std::istringstream>(text);
}

}  // namespace quelora::testsupport
