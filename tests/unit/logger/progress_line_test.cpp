// The progress line: drawn only when shown, redrawn at most once per interval except when
// final, cleared when it goes.
#include "logger/progress_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "support/test_files.hpp"

namespace quelora::logger {
namespace {

using testsupport::CaptureStderr;

TEST(ProgressLine, NotShownWritesNothing) {
  EXPECT_EQ(CaptureStderr([] {
              ProgressLine line(false);
              line.Update([] { return std::string("a"); }, true);
            }),
            "");
}

TEST(ProgressLine, ThrottledUnlessFinalAndClearedAtTheEnd) {
  using std::chrono::milliseconds;
  int made = 0;
  auto text = [&made](const char* t) {
    return [&made, t] {
      ++made;
      return std::string(t);
    };
  };
  EXPECT_EQ(CaptureStderr([&] {
              ProgressLine line(true, milliseconds(60000));
              line.Update(text("1/4"));        // first: drawn
              line.Update(text("2/4"));        // within the interval: skipped, text not made
              line.Update(text("4/4"), true);  // final: drawn
              line.Clear();
              line.Update(text("1/2"));  // first after Clear: drawn
            }),                          // goes: cleared
            "\r1/4\r4/4\r   \r\r1/2\r   \r");
  EXPECT_EQ(made, 3);

  // Without an interval every update draws.
  EXPECT_EQ(CaptureStderr([&] {
              ProgressLine line(true);
              line.Update(text("a"));
              line.Update(text("b"));
            }),
            "\ra\rb\r \r");
}

}  // namespace
}  // namespace quelora::logger
