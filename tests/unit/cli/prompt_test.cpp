#include "cli/prompt.hpp"

#include <gtest/gtest.h>

#include "../platform/scripted_bytes.hpp"

namespace quelora::cli {
namespace {

using platform::Key;
using platform::KeyType;
using platform::testing::Script;

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kEnter = "\r", kBs = "\x7f", kCtrlC = "\x03";

// Runs a question against typed bytes; returns its answer (or error text) and its output.
struct Asked {
  std::string answer;
  bool ok;
  std::string output;
};

template <class Fn>
Asked ask(const std::string& typed, Fn question) {
  std::string output;
  PromptIO io{Script(typed), [&](std::string_view s) { output += s; }, false};
  auto r = question(io);
  return {r ? *r : r.error().message(), r.has_value(), output};
}

const std::vector<std::string> kTypes = {"web", "mp", "app"};

TEST(SelectState, FilterIgnoresCaseAndKeepsOrder) {
  SelectState s{{"web", "mp", "app", "Web App"}, "", 0};
  struct Case {
    std::string filter;
    std::vector<size_t> want;
  } cases[] = {{"", {0, 1, 2, 3}}, {"p", {1, 2, 3}}, {"AP", {2, 3}},
               {"we", {0, 3}},     {"x", {}},        {"web app", {3}}};
  for (const auto& c : cases) {
    s.filter = c.filter;
    EXPECT_EQ(s.Visible(), c.want) << c.filter;
  }
}

TEST(Select, KeysChooseAnOption) {
  struct Case {
    std::string typed;
    std::string want;
  } cases[] = {
      {kEnter, "web"},
      {kDown + kEnter, "mp"},
      {kDown + kDown + kEnter, "app"},
      {kUp + kEnter, "app"},                    // wraps around upwards
      {kDown + kDown + kDown + kEnter, "web"},  // and downwards
      {"a" + kEnter, "app"},
      {"p" + kEnter, "mp"},
      {"p" + kDown + kEnter, "app"},
      {"P" + kEnter, "mp"},
      {kDown + "a" + kEnter, "app"},         // filtering goes back to the first match
      {"x" + kEnter + kBs + kEnter, "web"},  // Enter with no match does nothing
      {"ab" + kBs + kBs + kDown + kEnter, "mp"},
      {kBs + "\x1b[C\x1b[D\t" + kEnter, "web"},
  };
  for (const auto& c : cases) {
    auto got = ask(c.typed, [](PromptIO& io) { return Select(io, "Product type:", kTypes); });
    EXPECT_TRUE(got.ok) << c.typed;
    EXPECT_EQ(got.answer, c.want) << ::testing::PrintToString(c.typed);
  }
}

TEST(Select, ShowsTheHintAndTheChoice) {
  auto got = ask(kDown + kEnter, [](PromptIO& io) { return Select(io, "Product type:", kTypes); });
  const std::string first_frame =
      "? Product type:  [Use arrows to move, type to filter]\r\n> web\r\n  mp\r\n  app";
  EXPECT_EQ(got.output.find(first_frame), std::string("\x1b[?25l").size()) << got.output;
  EXPECT_NE(got.output.find("  web\r\n> mp\r\n  app"), std::string::npos);
  // The last frame replaces the list (three lines up) by the question and its answer.
  EXPECT_TRUE(got.output.ends_with("\r\x1b[3A\x1b[J? Product type: mp\r\n\x1b[?25h")) << got.output;

  got = ask("a" + kEnter, [](PromptIO& io) { return Select(io, "Product type:", kTypes); });
  EXPECT_NE(got.output.find("? Product type: a  [Use arrows to move, type to filter]\r\n> app"),
            std::string::npos);
}

TEST(Prompts, InterruptedOrEndedQuestionsFail) {
  using Fn = std::function<Result<std::string>(PromptIO&)>;
  const Fn questions[] = {
      [](PromptIO& io) { return Select(io, "Product type:", kTypes); },
      [](PromptIO& io) { return Password(io, "Access token:"); },
      [](PromptIO& io) { return Input(io, "CLI upload address:"); },
  };
  for (const auto& q : questions) {
    for (const std::string& typed : {kCtrlC, "ab" + kCtrlC + kEnter, kDown + kCtrlC}) {
      auto got = ask(typed, q);
      EXPECT_FALSE(got.ok);
      EXPECT_EQ(got.answer, "interrupt");
      EXPECT_TRUE(got.output.ends_with("\r\n") || got.output.ends_with("\r\n\x1b[?25h") ||
                  got.output.ends_with("\x1b[?25h\r\n"))
          << got.output;
    }
    for (const std::string& typed : {std::string(), std::string("ab"), std::string("\x04")}) {
      auto got = ask(typed, q);
      EXPECT_FALSE(got.ok);
      EXPECT_EQ(got.answer, "unexpected end of input");
    }
  }
}

TEST(Password, EchoesAsterisksAndNeverTheAnswer) {
  const std::string typed = "s3cr\xc3\xa9t" + kBs + "T" + kEnter;
  auto got = ask(typed, [](PromptIO& io) { return Password(io, "Access token:"); });
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.answer, "s3cr\xc3\xa9T");
  EXPECT_EQ(got.output, "? Access token: ******\b \b*\r\n");
}

TEST(Input, TakesTextExactlyAsTyped) {
  struct Case {
    std::string typed, want, output;
  } cases[] = {
      {kEnter, "", "? CLI upload address: \r\n"},
      {"https://b.example" + kEnter, "https://b.example",
       "? CLI upload address: https://b.example\r\n"},
      {" a b " + kEnter, " a b ", "? CLI upload address:  a b \r\n"},
      {"ab" + kBs + "c" + kEnter, "ac", "? CLI upload address: ab\b \bc\r\n"},
      {"\xe4\xb8\xad" + kBs + kBs + "x" + kEnter, "x",
       "? CLI upload address: \xe4\xb8\xad\b \b\b \bx\r\n"},
      {"it's\"" + kEnter, "it's\"", "? CLI upload address: it's\"\r\n"},
  };
  for (const auto& c : cases) {
    auto got = ask(c.typed, [](PromptIO& io) { return Input(io, "CLI upload address:"); });
    ASSERT_TRUE(got.ok) << c.typed;
    EXPECT_EQ(got.answer, c.want);
    EXPECT_EQ(got.output, c.output);
  }
}

TEST(PopLastCharacter, RemovesWholeCharactersAndGivesTheirWidth) {
  struct Case {
    std::string text, rest;
    int width;
  } cases[] = {{"", "", 0},
               {"ab", "a", 1},
               {"a\xc3\xa9", "a", 1},
               {"a\xe4\xb8\xad", "a", 2},
               {"\xf0\x9f\x98\x80", "", 2},
               {"e\xcc\x81", "e", 0}};
  for (auto c : cases) {
    std::string t = c.text;
    EXPECT_EQ(PopLastCharacter(t), c.width) << c.text;
    EXPECT_EQ(t, c.rest);
  }
}

}  // namespace
}  // namespace quelora::cli
