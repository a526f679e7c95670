// Source-mapping analysis: what a line declares, the line limit, the first declaration
// winning, and JavaScript names relative to the walked root.
#include "webbuild/sourcemap.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quelora::webbuild {
namespace {

namespace fs = std::filesystem;

TEST(MappingNameInLine, Declarations) {
  struct Case {
    const char* line;
    const char* want;
  } cases[] = {
      {"//# sourceMappingURL=app.js.map", "app.js.map"},
      {"//# sourceMappingURL=../maps/app.js.map", "app.js.map"},
      {"//# sourceMappingURL = app.js.map", "app.js.map"},
      {"//# sourceMappingURL=\tapp.js.map \t", "app.js.map"},
      {"//# sourceURL=src/page.js", "page.js"},
      {"//# sourceURL=a.js //# sourceMappingURL=b.js.map", "b.js.map"},
      // The value runs to the end of the line and is cut after its last "/".
      {"//# sourceMappingURL=b.js.map //# sourceURL=a.js", "# sourceURL=a.js"},
      // Only white space is trimmed, so the "/" of the comment's end leaves nothing.
      {"/*# sourceMappingURL=app.css.map */", ""},
      {"//# sourceMappingURL=data:application/json;base64,eyJ2Ijoz/fQ==", "fQ=="},
      {"//# sourceMappingURL", ""},
      {"//# sourceMappingURL=   ", ""},
      {"//# sourceMappingURL=maps/", ""},
      {"x = 1; // sourceMappingURL", ""},  // the "=" before the keyword does not count
      {"var s = 'sourceMappingURL=inside.map';", "inside.map';"},
      {"//# sourceMappingURL=a.map sourceMappingURL=b.map", "b.map"},  // the last keyword
      {"//# sourcemappingurl=a.map", ""},                              // case counts
      {"//# sourceMappingURL=\xC2\xA0"
       "a.map\xE3\x80\x80",
       "a.map"},  // Unicode spaces
      {"no declaration here", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MappingNameInLine(c.line), c.want) << c.line;
}

class SourceMapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("quelora-sourcemap-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& content) {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string Scan(const std::string& content) {
    auto r = buildSourceMapping(Write("a.js", content));
    EXPECT_TRUE(r);
    return r ? *r : "<error>";
  }
  fs::path dir;
};

TEST_F(SourceMapFiles, FirstDeclarationFromTheTopDecides) {
  EXPECT_EQ(Scan("code();\n//# sourceMappingURL=app.js.map\n"), "app.js.map");
  EXPECT_EQ(Scan("code();\n//# sourceMappingURL=app.js.map"), "app.js.map");
  EXPECT_EQ(Scan("//# sourceMappingURL=first.map\n//# sourceMappingURL=second.map\n"), "first.map");
  EXPECT_EQ(Scan("//# sourceMappingURL=\n//# sourceMappingURL=second.map\n"), "second.map");
  EXPECT_EQ(Scan("//# sourceMappingURL=a.map\r\n"), "a.map");
  EXPECT_EQ(Scan("//# sourceMappingURL=a.map\r"), "a.map");
  EXPECT_EQ(Scan("no map\n"), "");
  EXPECT_EQ(Scan(""), "");
}

TEST_F(SourceMapFiles, LineLimit) {
  const std::string decl = "//# sourceMappingURL=a.map";
  // A line and its "\n" fit in 655,360 bytes.
  const std::string fits(kSourceMapLineLimit - 1, 'x');
  EXPECT_EQ(Scan(fits + "\n" + decl + "\n"), "a.map");
  EXPECT_EQ(Scan(fits + "\r\n" + decl), "");  // the "\r" counts: one byte too many
  EXPECT_EQ(Scan(std::string(kSourceMapLineLimit - 2, 'x') + "\r\n" + decl), "a.map");
  EXPECT_EQ(Scan(fits + "x\n" + decl + "\n"), "");
  // A declaration inside the long line is not found either.
  EXPECT_EQ(Scan(decl + std::string(kSourceMapLineLimit, ' ') + "\n"), "");
  // A last line without terminator: at most 655,359 bytes.
  const std::string last = std::string(kSourceMapLineLimit - 1 - decl.size(), ' ') + decl;
  EXPECT_EQ(Scan("x\n" + last), "a.map");
  EXPECT_EQ(Scan("x\n " + last), "");
  // A declaration before the long line still counts.
  EXPECT_EQ(Scan(decl + "\n" + std::string(kSourceMapLineLimit * 2, 'x')), "a.map");
}

TEST_F(SourceMapFiles, UnreadableFileIsAnError) {
  auto r = buildSourceMapping((dir / "missing.js").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "open " + (dir / "missing.js").string() + ": no such file or directory");
}

TEST_F(SourceMapFiles, RealBuildOutputs) {
  const fs::path web = fs::path(QUELORA_TESTDATA) / "web-dist";
  if (!fs::exists(web)) GTEST_SKIP() << "no shared test data at " << web;
  struct Case {
    const char* js;
    const char* want;
  } cases[] = {
      {"axios/dist/axios.min.js", "axios.min.js.map"},
      {"axios/dist/esm/axios.min.js", "axios.min.js.map"},
      {"axios/dist/browser/axios.cjs", "axios.cjs.map"},
      {"socket.io-client/dist/socket.io.min.js", "socket.io.min.js.map"},
      {"socket.io-client/dist/socket.io.esm.min.js", "socket.io.esm.min.js.map"},
      {"jquery/dist/jquery.min.js", ""},
  };
  for (const auto& c : cases) {
    auto r = buildSourceMapping((web / c.js).string());
    ASSERT_TRUE(r) << c.js;
    EXPECT_EQ(*r, c.want) << c.js;
  }
}

class CwdGuard {
 public:
  explicit CwdGuard(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~CwdGuard() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST_F(SourceMapFiles, JsNameRelativeToTheWalkedRoot) {
  const std::string root = (dir / "web" / "dist").string();
  const std::string js = Write("web/dist/js/app.js", "");
  EXPECT_EQ(getMappingJsName(root, js), "js/app.js");
  EXPECT_EQ(getMappingJsName(root + "/", js), "js/app.js");
  EXPECT_EQ(getMappingJsName(root + "/./js/..", js), "js/app.js");
  EXPECT_EQ(getMappingJsName(js, js), "");  // the root is the file itself
  EXPECT_EQ(getMappingJsName((dir / "other").string(), js), "");
  // Byte comparison of the paths: "dist" is a prefix of "dist2".
  EXPECT_EQ(getMappingJsName(root, Write("web/dist2/b.js", "")), "2/b.js");
  EXPECT_EQ(getMappingJsName("/", js), js.substr(1));
  {
    CwdGuard cwd(dir / "web");
    EXPECT_EQ(getMappingJsName("dist", "dist/js/app.js"), "js/app.js");
    EXPECT_EQ(getMappingJsName("dist", js), "js/app.js");
    EXPECT_EQ(getMappingJsName(".", "dist/js/app.js"), "dist/js/app.js");
  }
  // A backslash is an ordinary character of a name here, not a separator.
  EXPECT_EQ(getMappingJsName(root, root + "/a\\b.js"), "a\\b.js");
}

}  // namespace
}  // namespace quelora::webbuild
