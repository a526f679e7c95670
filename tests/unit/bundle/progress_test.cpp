// The status line of an `upload` run: drawn on a terminal only, counting the files until the
// bundle is written, never mixed into the log lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "bundle/conductor.hpp"
#include "unit/harmony/test_support.hpp"

namespace quelora::bundle {
namespace {

using harmony::testing::makeProject;
using harmony::testing::TempDir;
using nlohmann::json;

// A project of `modules` modules with `perModule` shared objects each (not ELF files: their
// conversions fail at once and are left out, so the run ends failed), and a source map and a
// name cache each.
std::string makeWideProject(const TempDir& tmp, int modules, int perModule) {
  const std::string dummy = tmp / "dummy.so";
  harmony::testing::WriteFile(dummy, "not an ELF file");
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

UploadOption bundleOnly(const std::string& out) {
  UploadOption o;
  o.SourceMap = o.NameCache = o.Symbol = true;
  o.Product = o.Target = "default";
  o.BuildId = "b";
  o.NoUpload = true;
  o.Output = out;
  return o;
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

// Off a terminal nothing of the status line appears: every line is a log line.
TEST(Progress, NothingWhenStandardErrorIsNotATerminal) {
  TempDir tmp;
  const std::string proj = makeWideProject(tmp, 2, 2);
  testsupport::InitDebugLog();
  ::testing::internal::CaptureStderr();
  const auto run = ProcessUploadPaths({proj}, bundleOnly(tmp / "out"), service::Context{});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message(), "4 files were left out of the bundle");
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text.find("collecting"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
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

  testsupport::InitDebugLog();
  std::atomic<bool> done{false};
  std::string text;
  std::thread reader([&] { text = drain(master, done); });
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(slave, STDERR_FILENO);
  const auto run = ProcessUploadPaths({proj}, bundleOnly(tmp / "out"), service::Context{});
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  done = true;
  reader.join();
  ::close(slave);
  ::close(master);
  ASSERT_FALSE(run);  // the objects are not ELF files: left out
  EXPECT_EQ(run.error().message(), "12 files were left out of the bundle");

  const std::string status = "collecting: 12/12 shared objects, 3/3 source maps, 3/3 name caches";
  EXPECT_NE(text.find("\rcollecting: 0/0 shared objects"), std::string::npos) << text;
  EXPECT_NE(text.find("\r" + status), std::string::npos) << text;
  // The run ends with the line blanked (carriage return, blanks, carriage return) before the
  // bundle's own lines.
  const std::string blank = "\r" + std::string(status.size(), ' ') + "\r";
  EXPECT_NE(text.find(blank), std::string::npos) << text;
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
  // The project, three modules, three count lines, twelve unreadable objects, the bundle, the
  // line that names what was left out.
  EXPECT_EQ(count, 1 + 3 + 3 + 12 + 1 + 1);
}

}  // namespace
}  // namespace quelora::bundle
