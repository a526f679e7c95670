#include "logger/logger.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace quelora::logger {
namespace {

TEST(ConcatMessage, SpacesOnlyBetweenNonTextValues) {
  EXPECT_EQ(concatMessage("bundle file created: ", std::string("/tmp/a.zip")),
            "bundle file created: /tmp/a.zip");
  EXPECT_EQ(concatMessage("fail to parse config file:", std::string("/x.toml"),
                          "error:", ::quelora::Error("bad")),
            "fail to parse config file:/x.tomlerror:bad");
  EXPECT_EQ(concatMessage(1, 2), "1 2");
  EXPECT_EQ(concatMessage("n=", 1, 2, "!"), "n=1 2!");
  EXPECT_EQ(concatMessage(::quelora::Error("a"), ::quelora::Error("b")), "a b");
  EXPECT_EQ(concatMessage(), "");
}

TEST(ToLogLevel, NamesInAnyCaseElseInfo) {
  struct Case {
    const char* name;
    Level want;
  } cases[] = {{"DEBUG", Level::Debug},  {"debug", Level::Debug}, {"WARN", Level::Warn},
               {"warn", Level::Warn},    {"Warn", Level::Warn},   {"error", Level::Error},
               {"info", Level::Info},    {"", Level::Info},       {"warning", Level::Info},
               {"verbose", Level::Info}, {"trace", Level::Info}};
  for (const auto& c : cases) EXPECT_EQ(toLogLevel(c.name), c.want) << c.name;
}

TEST(FormatLine, LayoutWithAndWithoutColour) {
  const std::regex plain(
      R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}) WRN \[quelora-cli\] elf file not found:/tmp/a\.so$)");
  EXPECT_TRUE(
      std::regex_match(FormatLine(Level::Warn, "elf file not found:/tmp/a.so", false), plain));

  const std::string colored = FormatLine(Level::Error, "boom", true);
  EXPECT_EQ(colored.rfind("\x1b[90m", 0), 0u);
  EXPECT_NE(colored.find("\x1b[0m \x1b[31mERR\x1b[0m [quelora-cli] boom"), std::string::npos);
  // DBG is not coloured.
  EXPECT_NE(FormatLine(Level::Debug, "d", true).find("\x1b[0m DBG [quelora-cli] d"),
            std::string::npos);
  EXPECT_EQ(FormatLine(Level::Info, "i", false).find('\x1b'), std::string::npos);
  // Messages carry outside text: it cannot colour, retitle or add a line of its own.
  const std::string forged = FormatLine(Level::Info, "name: a\x1b[31m\n1970 ERR x\x07", true);
  EXPECT_NE(forged.find("[quelora-cli] name: a\\x1b[31m\\x0a1970 ERR x\\x07"), std::string::npos)
      << forged;
}

// The process-wide logger: calls before InitLog are dropped and the first InitLog wins.
TEST(Logger, DroppedBeforeInitThenFirstLevelWins) {
  EXPECT_FALSE(Enabled(Level::Error));
  testing::internal::CaptureStderr();
  Error("before init");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  InitLog("debug", false);
  InitLog("error", false);
  EXPECT_TRUE(Enabled(Level::Debug));
  testing::internal::CaptureStderr();
  Debug("value ", 42);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find(" [quelora-cli] value 42\n"), std::string::npos);
  EXPECT_EQ(out.back(), '\n');
}

}  // namespace
}  // namespace quelora::logger
