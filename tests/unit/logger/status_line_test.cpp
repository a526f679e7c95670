// The status line: transient text below the log that every log line clears and redraws.
// (Registered after logger_test.cpp, whose first test needs the logger not yet started.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "logger/logger.hpp"
#include "support/test_files.hpp"

namespace quelora::logger {
namespace {

using testsupport::CaptureStderr;

TEST(StatusLine, DrawnReplacedAndCleared) {
  EXPECT_EQ(CaptureStderr([] { SetStatusLine("abc 1/2"); }), "\rabc 1/2");
  EXPECT_EQ(CaptureStderr([] { SetStatusLine("abc 1/2"); }), "");      // unchanged: nothing written
  EXPECT_EQ(CaptureStderr([] { SetStatusLine("ab"); }), "\rab     ");  // blanks over the old tail
  EXPECT_EQ(CaptureStderr([] { SetStatusLine("a longer one"); }), "\ra longer one");
  EXPECT_EQ(CaptureStderr([] { SetStatusLine(""); }), "\r            \r");
  EXPECT_EQ(CaptureStderr([] { SetStatusLine(""); }), "");
  // Widths count characters, not bytes.
  EXPECT_EQ(CaptureStderr([] { SetStatusLine("\u00e9t\u00e9"); }), "\r\u00e9t\u00e9");
  EXPECT_EQ(CaptureStderr([] { SetStatusLine(""); }), "\r   \r");
}

TEST(StatusLine, LogLinesClearAndRedrawIt) {
#ifdef _WIN32
  _putenv_s("NO_COLOR", "1");
#else
  ::setenv("NO_COLOR", "1", 1);
#endif
  InitLog("info", false);
  CaptureStderr([] { SetStatusLine("st 1"); });
  const std::string out = CaptureStderr([] { Info("hello"); });
  // One write: blank the status, the line, the status again.
  ASSERT_EQ(out.rfind("\r    \r", 0), 0u) << out;
  EXPECT_NE(out.find(" INF [quelora-cli] hello\nst 1"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 5), "\nst 1");
  // A line below the level writes nothing, the status line included.
  EXPECT_EQ(CaptureStderr([] { Debug("hidden"); }), "");
  EXPECT_EQ(CaptureStderr([] { SetStatusLine(""); }), "\r    \r");
  const std::string plain = CaptureStderr([] { Info("again"); });
  EXPECT_EQ(plain.find('\r'), std::string::npos);
  EXPECT_EQ(plain.back(), '\n');
}

}  // namespace
}  // namespace quelora::logger
