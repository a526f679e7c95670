#include "util/retry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quelora::util {
namespace {

TEST(NewRetryOption, Defaults) {
  const RetryOption o = NewRetryOption();
  EXPECT_EQ(o.Name, "");
  EXPECT_EQ(o.Retries, 0);
  EXPECT_EQ(o.Multiplier, 2.0);
  EXPECT_EQ(o.InitialDelay, 10000.0);
  EXPECT_EQ(o.MaxDelay, 60000.0);
}

TEST(RetryPauseSeconds, GrowsCapsAndTruncates) {
  RetryOption o = NewRetryOption();
  struct Case {
    double initial, multiplier, max;
    int attempt;
    int64_t want;
  } cases[] = {
      {10000, 2, 60000, 0, 10},   {10000, 2, 60000, 1, 20},
      {10000, 2, 60000, 2, 40},   {10000, 2, 60000, 3, 60},  // 80000 ms is over the cap
      {10000, 2, 60000, 500, 60},                            // overflow to infinity still caps
      {999, 2, 60000, 0, 0},                                 // under a second: no pause at all
      {1500, 1.5, 60000, 1, 2},                              // 2250 ms truncates to 2 s
      {10000, 2, 65500, 3, 65},
  };
  for (const auto& c : cases) {
    o.InitialDelay = c.initial;
    o.Multiplier = c.multiplier;
    o.MaxDelay = c.max;
    EXPECT_EQ(RetryPauseSeconds(o, c.attempt), c.want)
        << c.initial << " x" << c.multiplier << "^" << c.attempt;
  }
}

std::string describe(const RetryEvent& e) {
  if (e.kind == RetryEvent::Kind::Pausing) {
    return "pause " + e.Name + " " + std::to_string(e.Count) + " " + std::to_string(e.PauseSeconds);
  }
  return "retry " + e.Name + " " + std::to_string(e.Count);
}

TEST(RunWithRetry, AttemptsPausesAndEvents) {
  struct Case {
    const char* label;
    int retries;
    int failures;  // attempts that fail before one succeeds
    std::vector<int> attempts;
    std::vector<int64_t> pauses;
    bool ok;
  } cases[] = {
      {"no retries", 0, 99, {1}, {}, false},
      {"two retries, always failing", 2, 99, {1, 2, 3}, {10, 20}, false},
      {"fails once then succeeds", 5, 1, {1, 2}, {10}, true},
      {"long run hits the cap", 6, 99, {1, 2, 3, 4, 5, 6, 7}, {10, 20, 40, 60, 60, 60}, false},
      {"negative retries still try once", -3, 99, {1}, {}, false},
  };
  for (const auto& c : cases) {
    RetryOption opt = NewRetryOption();
    opt.Name = "Upload";
    opt.Retries = c.retries;
    std::vector<int> attempts;
    std::vector<int64_t> pauses;
    std::vector<std::string> events;
    Result<int> r = RunWithRetry(
        [&](int attempt) -> Result<int> {
          attempts.push_back(attempt);
          if (attempt <= c.failures) return Fail("attempt " + std::to_string(attempt) + " failed");
          return attempt * 100;
        },
        opt, [&](const RetryEvent& e) { events.push_back(describe(e)); },
        [&](std::chrono::seconds s) { pauses.push_back(s.count()); });
    EXPECT_EQ(attempts, c.attempts) << c.label;
    EXPECT_EQ(pauses, c.pauses) << c.label;
    const int last = c.attempts.back();
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << c.label;
      EXPECT_EQ(*r, last * 100) << c.label;
    } else {
      ASSERT_FALSE(r.has_value()) << c.label;
      EXPECT_EQ(r.error().message(), "attempt " + std::to_string(last) + " failed") << c.label;
    }
    std::vector<std::string> want;
    for (size_t i = 0; i < c.pauses.size(); ++i) {
      want.push_back("pause Upload " + std::to_string(i + 1) + " " + std::to_string(c.pauses[i]));
      want.push_back("retry Upload " + std::to_string(i + 1));
    }
    EXPECT_EQ(events, want) << c.label;
  }
}

// A judge ends the run at a failure that cannot mend, and sets the pause of one that asks.
TEST(RunWithRetry, JudgeStopsOrSetsThePause) {
  RetryOption opt = NewRetryOption();
  opt.Retries = 4;
  std::vector<int64_t> pauses;
  int attempts = 0;
  auto r = RunWithRetry(
      [&](int attempt) -> Result<void> {
        ++attempts;
        return Fail(attempt < 3 ? "busy" : "lasting");
      },
      opt, nullptr, [&](std::chrono::seconds s) { pauses.push_back(s.count()); },
      JudgeFunc<Error>([](const Error& e, int attempt) -> RetryVerdict {
        if (e.message() == "lasting") return {false, std::nullopt};
        return {true, attempt == 0 ? std::optional<int64_t>(7) : std::nullopt};
      }));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "lasting");
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(pauses, (std::vector<int64_t>{7, 20}));
}

TEST(RetryAfterSeconds, SecondsOrAnHttpDate) {
  const std::time_t now = 1'700'000'000;  // Tue, 14 Nov 2023 22:13:20 GMT
  const struct {
    const char* value;
    std::optional<int64_t> want;
  } cases[] = {
      {"0", 0},
      {" 120 ", 120},
      {"99999999999999999999999", 9'999'999'999'999},  // huge: capped by the caller
      {"Tue, 14 Nov 2023 22:13:50 GMT", 30},
      {"Tue, 14 Nov 2023 22:00:00 GMT", 0},  // in the past
      {"Wed, 15 Nov 2023 22:13:20 GMT", 86400},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"Tue, 31 Feb 2023 22:13:50 GMT", std::nullopt},
      {"Tue, 14 Nov 2023 22:13:50 UTC", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RetryAfterSeconds(c.value, now), c.want) << c.value;
}

// A schedule of its own replaces the growing pauses (the release-file upload: 1, 2, 3, 4 s).
TEST(RunWithRetry, ScheduleGivesThePauses) {
  RetryOption opt = NewRetryOption();
  opt.Retries = 4;
  opt.Schedule = [](int attempt) { return int64_t{attempt} + 1; };
  EXPECT_EQ(RetryPauseSeconds(opt, 0), 1);
  std::vector<int64_t> pauses;
  int attempts = 0;
  auto r = RunWithRetry(
      [&](int) -> Result<bool> {
        ++attempts;
        return Fail("no");
      },
      opt, nullptr, [&](std::chrono::seconds s) { pauses.push_back(s.count()); });
  EXPECT_FALSE(r);
  EXPECT_EQ(attempts, 5);
  EXPECT_EQ(pauses, (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST(RunWithRetry, EmptyNameBecomesUnknown) {
  RetryOption opt = NewRetryOption();
  opt.Retries = 1;
  std::vector<std::string> events;
  auto r = RunWithRetry([](int) -> Result<bool> { return Fail("no"); }, opt,
                        [&](const RetryEvent& e) { events.push_back(describe(e)); },
                        [](std::chrono::seconds) {});
  EXPECT_FALSE(r.has_value());
  EXPECT_EQ(opt.Name, "Unknown");
  EXPECT_EQ(events, (std::vector<std::string>{"pause Unknown 1 10", "retry Unknown 1"}));
}

}  // namespace
}  // namespace quelora::util
