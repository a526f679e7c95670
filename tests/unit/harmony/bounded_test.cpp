// Bounded work at once (the shared conversion limiter) and the progress line on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/cpu.hpp"
#include "test_support.hpp"
#include "harmony/conversion_limiter.hpp"
#include "harmony/process.hpp"
#include "harmony/process_internal.hpp"
#include "harmony/progress.hpp"

namespace quelora::harmony {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::allKinds;
using testing::captureLog;
using testing::makeProject;
using testing::TempDir;

// A project of `modules` modules with `perModule` shared objects each (placeholder bytes: the
// tests replace the conversion).
std::string makeWideProject(const TempDir& tmp, int modules, int perModule) {
  const std::string dummy = tmp / "dummy.so";
  testing::WriteFile(dummy, "not an ELF file");
  json list = json::array();
  for (int m = 0; m < modules; ++m) {
    json libs = json::object();
    for (int i = 0; i < perModule; ++i) {
      libs["arm64-v8a/lib" + std::to_string(i) + ".so"] = dummy;
    }
    list.push_back({{"name", "m" + std::to_string(m)}, {"package", "p"}, {"libs", libs}});
  }
  const std::string proj = tmp / "proj";
  makeProject(proj, {{"app", {{"bundleName", "b"}, {"versionName", "1"}}}, {"modules", list}});
  return proj;
}

// A stand-in conversion that takes a while and records how many run at once.
struct SlowConversion {
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<int> calls{0};
  Result<void> operator()(const symbols::ElfParseOption&) {
    const int now = ++running;
    int p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --running;
    ++calls;
    return {};
  }
};

// Six module jobs with eight conversions each could run 25 conversions at once; the limiter
// lets exactly its number of slots run, and every result is as without it.
TEST(ConversionLimiter, BoundsNestedPools) {
  TempDir tmp;
  const std::string proj = makeWideProject(tmp, 6, 8);
  for (unsigned limit : {1u, 2u, 3u}) {
    SCOPED_TRACE(limit);
    SlowConversion slow;
    ConversionLimiter limiter(limit);
    CollectContext context;
    context.convert = [&slow](const symbols::ElfParseOption& j) { return slow(j); };
    context.limiter = &limiter;
    UploadOption option = allKinds(tmp / ("out" + std::to_string(limit)));
    auto log = captureLog([&] { EXPECT_TRUE(processWith({proj}, option, context)); });
    EXPECT_EQ(slow.calls.load(), 48);
    EXPECT_EQ(slow.peak.load(), static_cast<int>(limit));
    EXPECT_EQ(limiter.peak(), limit);
    EXPECT_EQ(testing::linesStarting(log, "INF 10 files collected from path: ").size(), 6u);
  }
  // Without a limit the nesting does run many at once, which is what the limiter prevents.
  SlowConversion unlimited;
  ConversionLimiter wide(100);
  CollectContext context;
  context.convert = [&unlimited](const symbols::ElfParseOption& j) { return unlimited(j); };
  context.limiter = &wide;
  UploadOption option = allKinds(tmp / "out-wide");
  captureLog([&] { EXPECT_TRUE(processWith({proj}, option, context)); });
  EXPECT_GT(unlimited.peak.load(), 5);
  EXPECT_LE(unlimited.peak.load(), 25);
}

// A conversion's helper threads take slots only while they are free, never waiting, and the
// conversion is handed the limiter to take them from.
TEST(ConversionLimiter, HelpersBorrowFreeSlotsOnly) {
  ConversionLimiter limiter(2);
  {
    auto slot = limiter.Acquire();
    EXPECT_TRUE(limiter.TryTake());
    EXPECT_FALSE(limiter.TryTake());
    limiter.Give();
    EXPECT_TRUE(limiter.TryTake());
    limiter.Give();
  }
  EXPECT_TRUE(limiter.TryTake());
  EXPECT_TRUE(limiter.TryTake());
  limiter.Give();
  limiter.Give();
  EXPECT_EQ(limiter.peak(), 2u);

  TempDir tmp;
  const std::string proj = makeWideProject(tmp, 1, 3);
  std::atomic<int> handed{0};
  CollectContext context;
  context.convert = [&](const symbols::ElfParseOption& j) {
    if (j.Helpers == &limiter) ++handed;
    return Result<void>{};
  };
  context.limiter = &limiter;
  UploadOption option = allKinds(tmp / "out");
  captureLog([&] { EXPECT_TRUE(processWith({proj}, option, context)); });
  EXPECT_EQ(handed.load(), 3);
}

TEST(ConversionLimiter, SharedOneHasOneSlotPerAvailableProcessor) {
  EXPECT_EQ(SharedConversionLimiter().limit(), platform::AvailableCpuCount());
  EXPECT_GE(platform::AvailableCpuCount(), 1u);
  EXPECT_EQ(ConversionLimiter(0).limit(), 1u);
}

// Off a terminal nothing of the progress line appears: every line is a log line.
TEST(Progress, NothingWhenStandardErrorIsNotATerminal) {
  TempDir tmp;
  const std::string proj = makeWideProject(tmp, 2, 2);
  CollectContext context;
  context.convert = [](const symbols::ElfParseOption&) { return Result<void>{}; };
  UploadOption option = allKinds(tmp / "out");
  testing::InitDebugLog();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(processWith({proj}, option, context));  // stderr is a file here
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text.find("collecting"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(Progress, CountsAndText) {
  CollectProgress p(false);
  EXPECT_EQ(p.Text(), "collecting: 0/0 shared objects, 0/0 source maps, 0/0 name caches");
  for (int i = 0; i < 40; ++i) p.sharedObjectFound();
  for (int i = 0; i < 12; ++i) p.sharedObjectDone();
  for (int i = 0; i < 8; ++i) p.sourceMapFound();
  for (int i = 0; i < 3; ++i) p.sourceMapDone();
  p.nameCacheFound();
  EXPECT_EQ(p.Text(), "collecting: 12/40 shared objects, 3/8 source maps, 0/1 name caches");
}

// Everything written to the pseudo-terminal `master` until `done` is set and it is drained.
std::string drain(int master, const std::atomic<bool>& done) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      if (done.load()) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    return out;  // EIO: the other side is closed
  }
}

// On a terminal the run shows the status line, which each log line clears first and which is
// cleared at the end: with the status text taken out, the log lines stand as written.
TEST(Progress, OnATerminal) {
  TempDir tmp;
  const std::string proj = makeWideProject(tmp, 3, 4);
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  struct termios mode {};
  ::tcgetattr(slave, &mode);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // bytes as written, no CR added to LF
  ::tcsetattr(slave, TCSANOW, &mode);

  testing::InitDebugLog();
  std::atomic<bool> done{false};
  std::string text;
  std::thread reader([&] { text = drain(master, done); });
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(slave, STDERR_FILENO);
  SlowConversion slow;
  CollectContext context;  // no progress given: shown when isatty says so
  context.convert = [&slow](const symbols::ElfParseOption& j) { return slow(j); };
  UploadOption option = allKinds(tmp / "out");
  const bool ok = processWith({proj}, option, context).has_value();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  done = true;
  reader.join();
  ::close(slave);
  ::close(master);
  ASSERT_TRUE(ok);

  const std::string status = "collecting: 12/12 shared objects, 3/3 source maps, 3/3 name caches";
  EXPECT_NE(text.find("\rcollecting: 0/0 shared objects"), std::string::npos) << text;
  EXPECT_NE(text.find("\r" + status), std::string::npos) << text;
  // The run ends with the line blanked: carriage return, blanks, carriage return.
  const std::string blank = "\r" + std::string(status.size(), ' ') + "\r";
  ASSERT_GE(text.size(), blank.size());
  EXPECT_EQ(text.substr(text.size() - blank.size()), blank);
  // Take out every drawing of the status line: the output is a run of pieces that each begin
  // with a carriage return and are either blanks, a status text, or log lines (each ended by a
  // line feed) followed by the status text drawn again. What is left are whole log lines.
  std::string logOnly;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start + 1);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (!piece.empty() && piece[0] == '\r') piece.erase(0, 1);
    const size_t lastLf = piece.rfind('\n');
    const std::string rest = lastLf == std::string::npos ? piece : piece.substr(lastLf + 1);
    EXPECT_TRUE(rest.find_first_not_of(' ') == std::string::npos ||
                rest.rfind("collecting: ", 0) == 0)
        << "[" << rest << "]";
    if (lastLf != std::string::npos) logOnly += piece.substr(0, lastLf + 1);
    start = end;
  }
  std::istringstream lines(logOnly);
  int count = 0;
  for (std::string l; std::getline(lines, l);) {
    if (l.empty() || l.find(" DBG ") != std::string::npos) continue;
    ++count;
    EXPECT_NE(l.find(" [quelora-cli] "), std::string::npos) << "[" << l << "]";
    EXPECT_EQ(l.find("collecting"), std::string::npos) << l;
  }
  EXPECT_EQ(count, 1 + 3 + 3);  // project, three modules, three count lines
}

}  // namespace
}  // namespace quelora::harmony
