#include "symbols/demangle.hpp"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logger/logger.hpp"
#include "platform/process.hpp"
#include "symbols/demangle.hpp"
#include "symbols/demangler.hpp"

namespace quelora::symbols {
namespace {

namespace fs = std::filesystem;
using symbols::Bytes;
using symbols::DemanglerProvider;

constexpr const char* kRealCxxfilt = "/usr/bin/llvm-cxxfilt-14";

// Supplies fixed bytes as the demangler image (the tests' shell-script demanglers).
class bytesProvider final : public DemanglerProvider {
 public:
  explicit bytesProvider(const std::string& image)
      : bytes_(std::make_shared<Bytes>(image.begin(), image.end())) {}
  std::shared_ptr<const Bytes> GetBinData() const override { return bytes_; }
  std::string GetName() const override { return "test"; }

 private:
  std::shared_ptr<const Bytes> bytes_;
};

// Counts files created and deleted in one directory while it lives.
class DirWatch {
 public:
  explicit DirWatch(const std::string& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_DELETE);
  }
  ~DirWatch() { ::close(fd_); }
  struct Counts {
    int created = 0, deleted = 0;
    std::vector<std::string> names;
  };
  Counts Read() {
    Counts c;
    alignas(inotify_event) char buf[65536];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if (ev->mask & IN_CREATE) {
          ++c.created;
          c.names.emplace_back(ev->name);
        }
        if (ev->mask & IN_DELETE) ++c.deleted;
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return c;
  }

 private:
  int fd_;
};

// The messages of one level in captured log output ("DBG", "INF", "WRN", "ERR").
std::vector<std::string> messages(const std::string& log, const std::string& level) {
  std::vector<std::string> out;
  std::istringstream in(log);
  const std::string marker = " " + level + " [quelora-cli] ";
  for (std::string line; std::getline(in, line);) {
    if (auto at = line.find(marker); at != std::string::npos)
      out.push_back(line.substr(at + marker.size()));
  }
  return out;
}

NameTable tableOf(const std::vector<std::string>& names) {
  NameTable t;
  for (const auto& n : names) t[n] = n;
  return t;
}

class DemangleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("NO_COLOR", "1", 1);
    logger::InitLog("debug", false);
  }

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quelora-demangle-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    work_ = tmpl;
    tmp_ = work_ + "/tmp";
    fs::create_directory(tmp_);
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
    // Our own temporary directory, so that other tests running at the same time do not
    // disturb the counts of temporary files.
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }

  void TearDown() override {
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    symbols::SetProvider(std::make_shared<symbols::NoDemangler>());
    fs::remove_all(work_);
  }

  // Makes a shell-script demangler the provider in use. Each run appends its arguments as one
  // line to the call log, then runs `body` (which sees the names as "$@").
  void useScript(const std::string& body) {
    const std::string script =
        "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + callLog() + "'\n" + body + "\n";
    symbols::SetProvider(std::make_shared<bytesProvider>(script));
  }
  // Prints "D<name>" for every argument.
  static std::string echoBody() { return "for a in \"$@\"; do printf 'D<%s>\\n' \"$a\"; done"; }

  std::string callLog() const { return work_ + "/calls.log"; }
  // The argument lists of the demangler runs, in order.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    std::ifstream in(callLog());
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      out.emplace_back();
      for (std::string w; words >> w;) out.back().push_back(w);
    }
    return out;
  }
  bool tmpEmpty() const { return fs::is_empty(tmp_); }

  std::string work_, tmp_;
  std::optional<std::string> saved_tmpdir_;
};

TEST(MakeBatches, ByteBudget) {
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::vector<std::size_t> lengths;
    int64_t budget;
    Ranges want;
  } cases[] = {
      {{4, 4, 4}, 10, {{0, 2}, {2, 3}}},           // 4+4 fits, 8+4 does not
      {{5, 5}, 10, {{0, 2}}},                      // exactly the budget fits
      {{3, 20, 3}, 10, {{0, 1}, {1, 2}, {2, 3}}},  // a longer name goes alone
      {{20}, 10, {{0, 1}}},
      {{2048, 2048, 1}, 0, {{0, 2}, {2, 3}}},   // 0 means 4096
      {{2048, 2048, 1}, -5, {{0, 2}, {2, 3}}},  // and so does a negative budget
      {{4096, 1}, 4096, {{0, 1}, {1, 2}}},
      {{0, 0, 3}, 3, {{0, 3}}},  // empty names cost nothing
      {{}, 10, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeBatches(c.lengths, c.budget), c.want) << "budget " << c.budget;
  }
}

TEST(SplitCxxfiltOutput, LineFeedsAtTheEdgesOnly) {
  struct Case {
    std::string out;
    std::vector<std::string> want;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"\n\n\na\nb\n\n\n", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},    // an empty line inside is a display name
      {"a\r\nb\r\n", {"a\r", "b\r"}},  // carriage returns stay
      {" a \n", {" a "}},
      {"", {""}},
      {"\n\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCxxfiltOutput(c.out), c.want) << c.out;
}

TEST_F(DemangleTest, NoDemanglerMakesAndRemovesOneTempFileAndKeepsNames) {
  symbols::SetProvider(std::make_shared<symbols::NoDemangler>());
  NameTable names = tableOf({"_Z3foov", "main", "_ZN1a1bEv"});
  const NameTable before = names;

  ::testing::internal::CaptureStderr();
  DirWatch watch(tmp_);
  demangle(names, 0);
  DirWatch::Counts counts = watch.Read();
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(counts.created, 1);
  EXPECT_EQ(counts.deleted, 1);
  ASSERT_EQ(counts.names.size(), 1u);
  EXPECT_TRUE(std::regex_match(counts.names[0], std::regex("llvm-cxxfilt-[a-z0-9]+")))
      << counts.names[0];
  EXPECT_TRUE(tmpEmpty());
  EXPECT_EQ(messages(log, "DBG"),
            std::vector<std::string>{"llvm-cxxfilt is not supported in current os/arch."});
  EXPECT_EQ(names, before);
}

TEST_F(DemangleTest, BatchesFollowTheByteBudget) {
  std::vector<std::string> many;
  for (int i = 0; i < 1100; ++i) {  // distinct 4-byte names
    std::string n = "aaaa";
    for (int k = 0, v = i; k < 4; ++k, v /= 26) n[3 - k] = static_cast<char>('a' + v % 26);
    many.push_back(n);
  }
  struct Case {
    std::string label;
    int64_t budget;
    std::vector<std::string> names;
    std::vector<std::size_t> sizes;  // sorted argument counts of the runs; empty: not fixed
    std::size_t limit;               // the budget that applies
  } cases[] = {
      {"three 4-byte names, budget 10", 10, {"aaaa", "bbbb", "cccc"}, {1, 2}, 10},
      {"a name longer than the budget", 10, {"aaaa", "bbbb", "a-name-of-23-characters"}, {}, 10},
      {"budget 0 means 4096", 0, many, {76, 1024}, 4096},
      {"a negative budget means 4096", -7, many, {76, 1024}, 4096},
  };
  useScript(echoBody());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(callLog());
    NameTable names = tableOf(c.names);
    demangle(names, c.budget);

    for (const auto& n : c.names) EXPECT_EQ(names[n], "D<" + n + ">");
    auto runs = calls();
    std::vector<std::string> seen;
    std::vector<std::size_t> sizes;
    for (const auto& run : runs) {
      std::size_t bytes = 0;
      for (const auto& a : run) bytes += a.size();
      EXPECT_TRUE(bytes <= c.limit || run.size() == 1) << bytes;
      seen.insert(seen.end(), run.begin(), run.end());
      sizes.push_back(run.size());
      if (std::find(run.begin(), run.end(), "a-name-of-23-characters") != run.end()) {
        EXPECT_EQ(run.size(), 1u) << "the long name runs alone";
      }
    }
    std::sort(sizes.begin(), sizes.end());
    if (!c.sizes.empty()) {
      EXPECT_EQ(sizes, c.sizes);
    }
    std::vector<std::string> want = c.names;
    std::sort(want.begin(), want.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, want) << "every name is sent exactly once";
    EXPECT_TRUE(tmpEmpty());
  }
}

TEST_F(DemangleTest, OneLineFewerLeavesOnlyThatBatchUnchanged) {
  // Drops its last line when "bad!" is among its arguments.
  useScript(
      "drop=0; for a in \"$@\"; do [ \"$a\" = 'bad!' ] && drop=1; done\n"
      "i=0; for a in \"$@\"; do i=$((i+1)); [ $drop = 1 ] && [ $i = $# ] && break; "
      "printf 'D<%s>\\n' \"$a\"; done");
  NameTable names = tableOf({"bad!", "aaaa", "bbbb", "cccc", "dddd", "eeee"});

  ::testing::internal::CaptureStderr();
  demangle(names, 8);
  const std::string log = ::testing::internal::GetCapturedStderr();

  auto runs = calls();
  ASSERT_EQ(runs.size(), 3u);
  std::vector<std::string> bad_batch;
  for (const auto& run : runs) {
    if (std::find(run.begin(), run.end(), "bad!") != run.end()) bad_batch = run;
  }
  ASSERT_EQ(bad_batch.size(), 2u);
  EXPECT_EQ(
      messages(log, "WRN"),
      std::vector<std::string>{"llvm-cxxfilt result len not match, result len:1, symbols len:2"});
  EXPECT_TRUE(messages(log, "ERR").empty());
  for (const auto& [stored, shown] : names) {
    const bool in_bad = std::find(bad_batch.begin(), bad_batch.end(), stored) != bad_batch.end();
    EXPECT_EQ(shown, in_bad ? stored : "D<" + stored + ">") << stored;
  }
}

TEST_F(DemangleTest, OutputLineFeedsAndCarriageReturns) {
  struct Case {
    std::string label;
    std::string body;
    std::string suffix;  // what follows "D<name>" in the display name
  } cases[] = {
      {"plain", echoBody(), ""},
      {"extra line feeds at start and end",
       "printf '\\n\\n'; " + echoBody() + "; printf '\\n\\n\\n'", ""},
      {"carriage returns stay", "for a in \"$@\"; do printf 'D<%s>\\r\\n' \"$a\"; done", "\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    useScript(c.body);
    NameTable names = tableOf({"aaaa", "bbbb", "cccc", "dddd"});
    ::testing::internal::CaptureStderr();
    demangle(names, 8);
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (const auto& [stored, shown] : names) EXPECT_EQ(shown, "D<" + stored + ">" + c.suffix);
    EXPECT_TRUE(messages(log, "WRN").empty()) << log;
  }
}

TEST_F(DemangleTest, DemanglerThatCannotRunOrFailsKeepsNames) {
  struct Case {
    std::string label;
    std::string image;
    std::regex error;
  } cases[] = {
      {"non-zero exit", "#!/bin/sh\necho \"$@\"\necho 'broken demangler' >&2\nexit 2\n",
       std::regex("fail to get llvm-cxxfilt output, error:exit status 2: broken demangler")},
      {"not a program", "this is not an executable\n",
       std::regex("fail to get llvm-cxxfilt output, error:fork/exec .*/tmp/llvm-cxxfilt-[a-z0-9]+: "
                  "exec format error")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    symbols::SetProvider(std::make_shared<bytesProvider>(c.image));
    NameTable names = tableOf({"_Z3foov", "_Z3barv", "_Z3bazv"});
    const NameTable before = names;
    ::testing::internal::CaptureStderr();
    demangle(names, 0);
    const std::string log = ::testing::internal::GetCapturedStderr();
    auto errors = messages(log, "ERR");
    ASSERT_EQ(errors.size(), 1u) << log;
    EXPECT_TRUE(std::regex_match(errors[0], c.error)) << errors[0];
    EXPECT_EQ(
        messages(log, "WRN"),
        std::vector<std::string>{"llvm-cxxfilt result len not match, result len:0, symbols len:3"});
    EXPECT_EQ(names, before);
    EXPECT_TRUE(tmpEmpty());
  }
}

TEST_F(DemangleTest, TempFileCannotBeCreated) {
  useScript(echoBody());
  ::setenv("TMPDIR", (work_ + "/missing").c_str(), 1);
  NameTable names = tableOf({"_Z3foov"});
  ::testing::internal::CaptureStderr();
  demangle(names, 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(messages(log, "ERR"),
            std::vector<std::string>{"fail to create llvm-cxxfilt temp file, error:open " + work_ +
                                     "/missing/llvm-cxxfilt-*: no such file or directory"});
  EXPECT_EQ(names["_Z3foov"], "_Z3foov");
  EXPECT_FALSE(fs::exists(callLog())) << "the demangler never ran";
}

TEST_F(DemangleTest, ConcurrentConversionsRunTheirOwnDemanglers) {
  useScript(echoBody());
  constexpr int kThreads = 6;
  std::vector<NameTable> tables(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < 40; ++i) {
      std::string n = "t" + std::to_string(t) + "n" + std::to_string(i);
      tables[t][n] = n;
    }
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { demangle(tables[t], 30); });
  for (auto& th : threads) th.join();
  for (const auto& table : tables) {
    for (const auto& [stored, shown] : table) EXPECT_EQ(shown, "D<" + stored + ">");
  }
  EXPECT_TRUE(tmpEmpty());
}

// Real names, including ones llvm-cxxfilt leaves alone. None starts with '-' or '@', which
// llvm-cxxfilt would read as an option or a response file.
const std::vector<std::string>& realNames() {
  static const std::vector<std::string> names = {
      "_Z3foov",
      "_ZN2qb7mod00014impl7Stage99INS1_3RowILi5ELi3EEELi2EE11method2_accEPKS4_lRlPKc",
      "_ZNSt6vectorIiSaIiEE9push_backERKi",
      "_ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4sizeEv",
      "_ZNSt3__16vectorIiNS_9allocatorIiEEE9push_backEOi",
      "_ZN3fooC1Ev",
      "_ZN3fooD0Ev",
      "_ZTV3foo",
      "_ZTI3foo",
      "_ZThn8_N3foo3barEv",
      "_ZGVZ4mainE1x",
      "_ZZ4mainE1x",
      "_ZZN1A1fEvENKUlvE_clEv",
      "_Z1fIiEvT_",
      "_ZL10staticfuncv",
      "_Z4funcB5cxx11v",
      "_Z3barPFvvE",
      "_Z3fooi.cold",
      "_Znwm",
      "_ZdlPv",
      "_RNvC6_123foo3bar",
      "__imp__ZSt6futureIvE",
      "___Z3foov_block_invoke",
      // Not demangled by llvm-cxxfilt:
      "main",
      "__cxa_finalize",
      "_init",
      "_GLOBAL__sub_I_a.cpp",
      "__Z3foov",
      "___Z3foov",
      "?foo@@YAXXZ",
      "_Zfoo",
      "_Z",
      "_Z3barv@@VER_1",
      "_D3foo3barFZv",
      "Pi",
      "__imp__foo",
  };
  return names;
}

TEST(CxxfiltDemangle, KnownAnswers) {
  const std::map<std::string, std::string> want = {
      {"_Z3foov", "foo()"},
      {"_ZN3fooC1Ev", "foo::foo()"},
      {"_Z3fooi.cold", "foo(int) (.cold)"},
      {"__imp__ZSt6futureIvE", "import thunk for std::future<void>"},
      {"_RNvC6_123foo3bar", "123foo::bar"},
      // llvm::demangle would turn these into "foo()" and "void __cdecl foo(void)";
      // llvm-cxxfilt does not.
      {"__Z3foov", "__Z3foov"},
      {"?foo@@YAXXZ", "?foo@@YAXXZ"},
      {"_Zfoo", "_Zfoo"},
      {"main", "main"},
  };
  for (const auto& [name, shown] : want) EXPECT_EQ(symbols::CxxfiltDemangle(name), shown) << name;
}

// The expected display names: what the real llvm-cxxfilt-14 prints for the names.
std::vector<std::string> realCxxfiltLines(const std::vector<std::string>& names) {
  auto r = platform::RunProcess(kRealCxxfilt, names);
  if (!r) return {};
  return SplitCxxfiltOutput(r->out);
}

TEST_F(DemangleTest, InProcessLLVMMatchesLlvmCxxfilt) {
  if (!fs::exists(kRealCxxfilt)) GTEST_SKIP() << kRealCxxfilt << " is not installed";
  const auto& names = realNames();
  const std::vector<std::string> want = realCxxfiltLines(names);
  ASSERT_EQ(want.size(), names.size());

  symbols::SetProvider(symbols::ProviderForSetting("llvm"));
  NameTable table = tableOf(names);
  DirWatch watch(tmp_);
  demangle(table, 16);
  EXPECT_EQ(watch.Read().created, 0) << "no temporary executable in process";
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(symbols::CxxfiltDemangle(names[i]), want[i]) << names[i];
    EXPECT_EQ(table[names[i]], want[i]) << names[i];
  }
}

TEST_F(DemangleTest, PathProviderRunsTheNamedDemangler) {
  if (!fs::exists(kRealCxxfilt)) GTEST_SKIP() << kRealCxxfilt << " is not installed";
  const auto& names = realNames();
  const std::vector<std::string> want = realCxxfiltLines(names);
  ASSERT_EQ(want.size(), names.size());

  symbols::SetProvider(symbols::ProviderForSetting(kRealCxxfilt));
  NameTable table = tableOf(names);
  ::testing::internal::CaptureStderr();
  demangle(table, 100);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(messages(log, "WRN").empty()) << log;
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(table[names[i]], want[i]) << names[i];
  EXPECT_TRUE(tmpEmpty());
}

// DemangleViews gives what demangle gives through a NameTable, with every kind of provider.
TEST_F(DemangleTest, ViewsMatchTheNameTable) {
  // Duplicates included, as symbol tables have them.
  const std::vector<std::string> owned = {"_Z3foov", "main", "_Z3foov", "_ZN1a1bEv", "", "_Z3barv"};
  const std::vector<std::string_view> names(owned.begin(), owned.end());
  struct Case {
    std::string label;
    std::function<void()> use;
    std::vector<std::string> want;
    int temp_files;  // temporary executables created (and removed)
  } cases[] = {
      {"no demangler", [] { symbols::SetProvider(std::make_shared<symbols::NoDemangler>()); },
       owned, 1},
      {"in process",
       [] { symbols::SetProvider(symbols::NewLLVMProvider()); },
       {"foo()", "main", "foo()", "a::b()", "", "bar()"},
       0},
      {"external program",
       [this] { useScript(echoBody()); },
       {"D<_Z3foov>", "D<main>", "D<_Z3foov>", "D<_ZN1a1bEv>", "D<>", "D<_Z3barv>"},
       1},
  };
  for (const auto& c : cases) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(c.label + (in_place ? ", in place" : ""));
      c.use();
      fs::remove(callLog());
      std::vector<std::string_view> shown(names.size());
      if (in_place) shown = names;
      NameStore store;
      ::testing::internal::CaptureStderr();
      DirWatch watch(tmp_);
      if (in_place) {
        DemangleViews(shown, 0, shown, store);
      } else {
        DemangleViews(names, 0, shown, store);
      }
      DirWatch::Counts counts = watch.Read();
      const std::string log = ::testing::internal::GetCapturedStderr();

      EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.end()), c.want);
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (shown[i] == names[i]) {
          EXPECT_EQ(shown[i].data(), names[i].data()) << "an unchanged name is not copied";
        }
      }
      EXPECT_EQ(counts.created, c.temp_files);
      EXPECT_EQ(counts.deleted, c.temp_files);
      EXPECT_EQ(messages(log, "DBG").size(), c.label == "no demangler" ? 1u : 0u) << log;
      if (c.label == "external program") {
        auto runs = calls();
        ASSERT_EQ(runs.size(), 1u);
        // The log shows the non-empty arguments: each distinct name went once.
        EXPECT_EQ(runs[0].size(), 4u);
      }
    }
  }
}

// The job gives DemangleViews' results whether it runs in pieces (in process; pieces in any
// order) or at once (any other demangler, leaving no pieces).
TEST_F(DemangleTest, DemangleJobGivesTheSameResults) {
  const std::vector<std::string> owned = {"_Z3foov", "main", "_ZN1a1bEv"};
  struct Case {
    std::string label;
    std::function<void()> use;
    std::vector<std::string> want;
  } cases[] = {
      {"no demangler", [] { symbols::SetProvider(std::make_shared<symbols::NoDemangler>()); },
       owned},
      {"in process",
       [] { symbols::SetProvider(symbols::NewLLVMProvider()); },
       {"foo()", "main", "a::b()"}},
      {"external program",
       [this] { useScript(echoBody()); },
       {"D<_Z3foov>", "D<main>", "D<_ZN1a1bEv>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.use();
    // Enough names for several pieces: the three names again and again.
    std::vector<std::string_view> shown;
    for (int i = 0; i < 10000; ++i) shown.insert(shown.end(), owned.begin(), owned.end());
    NameStore store;
    DemangleJob job(shown, 0, shown, store);
    EXPECT_EQ(job.Pieces(), c.label == "in process" ? 4u : 0u);
    for (std::size_t i = job.Pieces(); i-- > 0;) job.RunPiece(i);
    job.Finish();
    for (std::size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i], c.want[i % 3]) << i;
  }
}

TEST_F(DemangleTest, ViewsStayValidAcrossManyNames) {
  symbols::SetProvider(symbols::NewLLVMProvider());
  std::vector<std::string> owned;
  for (int i = 0; i < 60000; ++i) {  // _ZN1n6f12345EPKcl is n::f12345(char const*, long)
    const std::string f = "f" + std::to_string(i);
    owned.push_back("_ZN1n" + std::to_string(f.size()) + f + "EPKcl");
  }
  const std::vector<std::string_view> names(owned.begin(), owned.end());
  std::vector<std::string_view> shown(names.size());
  NameStore store;
  DemangleViews(names, 0, shown, store);
  EXPECT_GT(store.ChunkCount(), 1u) << "the display names fill more than one chunk";
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(shown[i], "n::f" + std::to_string(i) + "(char const*, long)") << names[i];
  }
}

TEST(NameStore, ViewsSurviveNewChunksAbsorbAndMove) {
  struct Case {
    std::size_t expect;
    std::size_t count;
    std::size_t length;
  } cases[] = {
      {0, 50, 10},                         // small first chunk
      {1000, 2000, 300},                   // many chunks
      {std::size_t{8} << 20, 3000, 1000},  // huge-page chunks
      {16, 3, std::size_t{3} << 20},       // each text larger than any chunk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    NameStore store, other;
    store.Expect(c.expect);
    other.Expect(c.expect);
    std::vector<std::pair<std::string_view, std::string>> kept;
    for (std::size_t i = 0; i < c.count; ++i) {
      std::string text(c.length, static_cast<char>('a' + i % 26));
      text.replace(0, std::min(text.size(), std::to_string(i).size()), std::to_string(i));
      NameStore& into = i % 2 ? other : store;
      kept.emplace_back(into.Add(text), text);
    }
    store.Absorb(std::move(other));
    kept.emplace_back(store.Add("after absorb"), "after absorb");
    NameStore moved = std::move(store);
    kept.emplace_back(moved.Add("after move"), "after move");
    for (const auto& [view, text] : kept) ASSERT_EQ(view, text);
    EXPECT_EQ(other.ChunkCount(), 0u);
  }
}

// Symbol names that llvm-cxxfilt would read as options or response files never reach it: a
// name must not make the demangler print a local file into the symbol file.
TEST_F(DemangleTest, NamesThatLookLikeOptionsOrResponseFilesAreNotSent) {
  const std::string secret = work_ + "/secret.txt";
  std::ofstream(secret) << "SECRETTOKEN\n";
  const std::vector<std::string> odd = {"@" + secret, "--version", "-h", "two\nlines"};
  std::vector<std::string> all = odd;
  all.insert(all.end(), {"_Z3foov", "_Z3barv"});

  useScript(echoBody());
  NameTable names = tableOf(all);
  demangle(names, 0);
  auto runs = calls();
  ASSERT_EQ(runs.size(), 1u);
  std::sort(runs[0].begin(), runs[0].end());
  EXPECT_EQ(runs[0], (std::vector<std::string>{"_Z3barv", "_Z3foov"}));
  for (const auto& n : odd) EXPECT_EQ(names[n], n);

  if (!fs::exists(kRealCxxfilt)) GTEST_SKIP() << kRealCxxfilt << " is not installed";
  symbols::SetProvider(symbols::ProviderForSetting(kRealCxxfilt));
  names = tableOf(all);
  demangle(names, 0);
  for (const auto& n : odd) EXPECT_EQ(names[n], n);
  EXPECT_EQ(names["_Z3foov"], "foo()");
  EXPECT_EQ(names["_Z3barv"], "bar()");
}

TEST_F(DemangleTest, ProviderForSetting) {
  const std::string script = work_ + "/demangler.sh";
  std::ofstream(script) << "#!/bin/sh\necho hi\n";
  const std::string empty = work_ + "/empty";
  std::ofstream{empty};

  struct Case {
    const char* value;
    std::string name;  // GetName of the provider chosen
    bool in_process;
    std::string warning;  // logged when the setting cannot be used
  } cases[] = {
      {nullptr, "default", false, ""},
      {"", "default", false, ""},
      {"none", "default", false, ""},
      {"llvm", "llvm", true, ""},
      {script.c_str(), script, false, ""},
      {"/nonexistent/cxxfilt", "default", false,
       "cannot use the demangler named by QUELORA_DEMANGLER, error:/nonexistent/cxxfilt: No such "
       "file or directory, names are not demangled"},
      {work_.c_str(), "default", false,
       "cannot use the demangler named by QUELORA_DEMANGLER, error:" + work_ +
           ": is a directory, names are not demangled"},
      {empty.c_str(), "default", false,
       "cannot use the demangler named by QUELORA_DEMANGLER, error:" + empty +
           ": file is empty, names are not demangled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ::testing::internal::CaptureStderr();
    auto p = symbols::ProviderForSetting(c.value);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(p->GetName(), c.name);
    EXPECT_EQ(p->InProcess(), c.in_process);
    EXPECT_EQ(messages(log, "WRN"),
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    if (c.name == script) {
      auto bytes = p->GetBinData();
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "#!/bin/sh\necho hi\n");
    } else {
      EXPECT_EQ(p->GetBinData(), nullptr);
    }
  }
}

// The provider in use is chosen from the run's setting on first use and kept. Runs in a fresh
// copy of the test program, where nothing has chosen a provider yet.
TEST(CurrentProviderDeathTest, ChosenFromTheSettingOnceOnFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        symbols::UseDemanglerSetting("llvm");
        const bool first = symbols::CurrentProvider()->InProcess();
        const bool later = symbols::CurrentProvider()->InProcess();
        std::_Exit(first && later ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  // Exactly one warning although the provider is asked for twice.
  EXPECT_EXIT(
      {
        logger::InitLog("info", false);
        symbols::UseDemanglerSetting("/nonexistent/cxxfilt");
        const bool first = symbols::CurrentProvider()->GetBinData() == nullptr;
        const bool later = symbols::CurrentProvider()->GetName() == "default";
        std::_Exit(first && later ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^[^\n]* WRN \\[quelora-cli\\] cannot use the demangler named by QUELORA_DEMANGLER, "
      "error:/nonexistent/cxxfilt: No such file or directory, names are not demangled\n$");
}

}  // namespace
}  // namespace quelora::symbols
