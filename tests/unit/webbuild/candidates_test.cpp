// Upload candidates: the walk order, the --ext rules, source-map mode with its pairing,
// mini-program ZIPs unpacked beside themselves (also hostile ones), unreadable paths and the
// error of the last walk, and the removal of extraction directories.
#include "webbuild/candidates.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "webbuild/sourcemap.hpp"

namespace quelora::webbuild {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string content;
  bool symlink = false;
};

// A ZIP with the entries as named (no checks on the names, unlike ordinary ZIP tools).
void MakeZip(const std::string& path, const std::vector<Entry>& entries) {
  fs::create_directories(fs::path(path).parent_path());
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const Entry& e : entries) {
    zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
    ASSERT_NE(src, nullptr);
    const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(za);
    if (e.symlink) {
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  ASSERT_EQ(zip_close(za), 0);
}

std::string Slurp(std::istream& in) {
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CandidatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("quelora-candidates-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string P(const std::string& rel) const { return (dir / rel).string(); }
  std::string Write(const std::string& rel, const std::string& content = "x") {
    fs::create_directories(fs::path(P(rel)).parent_path());
    std::ofstream(P(rel), std::ios::binary) << content;
    return P(rel);
  }

  Candidates Run(const std::vector<std::string>& paths) {
    out.str("");
    err.str("");
    return FilesFromArgs(paths, extraction, settings, out, err);
  }
  std::vector<std::string> Paths(const Candidates& c) const {
    std::vector<std::string> v;
    for (const auto& f : c.Files) v.push_back(f.Path);
    return v;
  }
  std::vector<std::pair<std::string, std::string>> Pairs(const Candidates& c) const {
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& f : c.Files) v.emplace_back(f.Path, f.JsName);
    return v;
  }

  fs::path dir;
  CandidateSettings settings;
  std::vector<std::string> extraction;
  std::ostringstream out, err;
};

TEST(Extension, FromTheLastDot) {
  EXPECT_EQ(FileExtension("a.js.map"), ".map");
  EXPECT_EQ(FileExtension("archive.tar.gz"), ".gz");
  EXPECT_EQ(FileExtension(".map"), ".map");
  EXPECT_EQ(FileExtension("Makefile"), "");
  EXPECT_EQ(FileExtension("dir.d/file"), "");
  EXPECT_EQ(FileExtension("x."), ".");
}

TEST(CheckCollectFile, ExtensionRules) {
  CandidateSettings s;
  EXPECT_TRUE(checkCollectFile("anything", s));
  EXPECT_TRUE(checkCollectFile("app.zip", s));
  s.Extensions = {".js", ".map"};
  EXPECT_TRUE(checkCollectFile("APP.JS", s));  // the file's extension is lowercased
  EXPECT_TRUE(checkCollectFile("a.js.map", s));
  EXPECT_FALSE(checkCollectFile("a.css", s));
  s.Extensions = {".JS"};
  EXPECT_FALSE(checkCollectFile("a.js", s));  // entries are used as typed
  EXPECT_FALSE(checkCollectFile("A.JS", s));
  s.Extensions = {"js"};
  EXPECT_FALSE(checkCollectFile("a.js", s));
  s.Extensions = {".js", " .map"};
  EXPECT_TRUE(checkCollectFile("a.js", s));
  EXPECT_FALSE(checkCollectFile("a.map", s));
  s.SourceMap = true;  // the list plays no part then
  EXPECT_TRUE(checkCollectFile("a.map", s));
  EXPECT_TRUE(checkCollectFile("A.MAP", s));
  EXPECT_FALSE(checkCollectFile("a.js", s));
}

TEST(ExtractionDir, BesideTheZip) {
  EXPECT_EQ(ExtractionDirFor("/pkg/app.zip"), "/pkg/app_tmp");
  EXPECT_EQ(ExtractionDirFor("/pkg.zip/app.zip"), "/pkg.zip/app_tmp");
  EXPECT_EQ(ExtractionDirFor("/pkg/app"), "/pkg/app_tmp");
}

TEST_F(CandidatesTest, EveryFileInByteOrderWithoutOptions) {
  Write("b/z.js");
  Write("b/Y.map");
  Write("a.zip");
  Write("B.txt");
  Write("a_b");
  Write("b/sub/x");
  settings.ProductType = "mp";  // ZIPs are only unpacked in source-map mode
  Candidates c = Run({dir.string()});
  EXPECT_TRUE(c.LeftOut.empty());
  EXPECT_EQ(Paths(c), (std::vector<std::string>{P("B.txt"), P("a.zip"), P("a_b"), P("b/Y.map"),
                                                P("b/sub/x"), P("b/z.js")}));
  EXPECT_TRUE(extraction.empty());
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
  const FileForUpload& f = c.Files[0];
  EXPECT_EQ(f.Name, "B.txt");
  EXPECT_EQ(f.Size, 1);
  EXPECT_EQ(f.JsName, "");
  auto in = f.Open();
  ASSERT_TRUE(in);
  EXPECT_EQ(Slurp(**in), "x");
}

TEST_F(CandidatesTest, ExtensionListChoosesFiles) {
  Write("APP.JS");
  Write("a.js.map");
  Write("a.css");
  settings.Extensions = {".js", ".map"};
  EXPECT_EQ(Paths(Run({dir.string()})), (std::vector<std::string>{P("APP.JS"), P("a.js.map")}));
  settings.Extensions = {".js", " .map"};
  EXPECT_EQ(Paths(Run({dir.string()})), (std::vector<std::string>{P("APP.JS")}));
}

TEST_F(CandidatesTest, RelativePathsBecomeAbsoluteAndOpenThePathAsWalked) {
  Write("web/a.map", "MAP");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  Candidates c = Run({"web", "./web/a.map"});
  fs::current_path(old);
  ASSERT_EQ(c.Files.size(), 2u);
  EXPECT_EQ(Paths(c), (std::vector<std::string>{P("web/a.map"), P("web/a.map")}));
  EXPECT_EQ(c.Files[1].Name, "a.map");
  // Open uses the walked (relative) path: from the test directory it finds the file.
  fs::current_path(dir);
  auto in = c.Files[0].Open();
  fs::current_path(old);
  ASSERT_TRUE(in);
  EXPECT_EQ(Slurp(**in), "MAP");
}

TEST_F(CandidatesTest, SourceMapModePairsMapsWithTheJavaScriptThatDeclaresThem) {
  settings.SourceMap = true;
  settings.Extensions = {".js"};  // ignored
  Write("dist/js/app.js", "code\n//# sourceMappingURL=app.js.map\n");
  Write("dist/js/app.js.map", "{}");
  Write("dist/maps/vendor.js.map", "{}");
  Write("dist/js/vendor.js", "//# sourceMappingURL=../maps/vendor.js.map");
  Write("dist/orphan.map", "{}");
  Write("dist/UPPER.JS", "//# sourceMappingURL=orphan.map");  // ".JS" is not analysed
  Candidates c = Run({P("dist")});
  EXPECT_TRUE(c.LeftOut.empty());
  EXPECT_EQ(Pairs(c), (std::vector<std::pair<std::string, std::string>>{
                          {P("dist/js/app.js.map"), "js/app.js"},
                          {P("dist/maps/vendor.js.map"), "js/vendor.js"},
                          {P("dist/orphan.map"), ""}}));
}

TEST_F(CandidatesTest, AMapAtTheDeclaredPathBelongsToItsFileOthersPairByName) {
  settings.SourceMap = true;
  // Libraries ship the same names in several folders; each map belongs to its own folder's file.
  Write("d/cjs/index.js", "//# sourceMappingURL=index.js.map\n");
  Write("d/cjs/index.js.map");
  Write("d/esm/index.js", "//# sourceMappingURL=./index.js.map\n");
  Write("d/esm/index.js.map");
  // Declared from another folder.
  Write("d/app.js", "//# sourceMappingURL=maps/app.js.map\n");
  Write("d/maps/app.js.map");
  // Moved by a build step: no file declares its path, so its name decides, with a warning
  // when several files declared that name.
  Write("d/moved/index.js.map");
  Write("d/lib/vendor.js", "//# sourceMappingURL=../gone/vendor.js.map\n");
  Write("d/moved/vendor.js.map");
  // Values that are no relative paths never pair by path.
  Write("d/inline.js", "//# sourceMappingURL=data:application/json;base64,e30/inline.js.map\n");
  Write("d/inline.js.map");
  Write("d/abs.js", "//# sourceMappingURL=" + P("d/abs/abs.js.map") + "\n");
  Write("d/abs/abs.js.map");
  Candidates c = Run({P("d")});
  EXPECT_TRUE(c.LeftOut.empty());
  EXPECT_EQ(Pairs(c), (std::vector<std::pair<std::string, std::string>>{
                          {P("d/abs/abs.js.map"), "abs.js"},
                          {P("d/cjs/index.js.map"), "cjs/index.js"},
                          {P("d/esm/index.js.map"), "esm/index.js"},
                          {P("d/inline.js.map"), "inline.js"},
                          {P("d/maps/app.js.map"), "app.js"},
                          {P("d/moved/index.js.map"), "esm/index.js"},
                          {P("d/moved/vendor.js.map"), "lib/vendor.js"}}));
  EXPECT_EQ(
      c.Warnings,
      (std::vector<std::string>{"source map " + P("d/moved/index.js.map") +
                                " is paired by its name alone with esm/index.js; 2 files declare "
                                "index.js.map: " +
                                P("d/cjs/index.js") + ", " + P("d/esm/index.js")}));
}

TEST_F(CandidatesTest, TheLastFileDeclaringAPathWinsAndRelativeRootsResolve) {
  settings.SourceMap = true;
  Write("w/a/x.js", "//# sourceMappingURL=../shared/x.js.map\n");
  Write("w/b/x.js", "//# sourceMappingURL=../shared/x.js.map\n");
  Write("w/shared/x.js.map");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  Candidates c = Run({"w"});
  fs::current_path(before);
  EXPECT_EQ(Pairs(c),
            (std::vector<std::pair<std::string, std::string>>{{P("w/shared/x.js.map"), "b/x.js"}}));
  EXPECT_TRUE(c.Warnings.empty());  // paired by its path, not by its name
}

TEST_F(CandidatesTest, AJavaScriptFileGivenDirectlyPairsWithAnEmptyName) {
  settings.SourceMap = true;
  Write("a.js", "//# sourceMappingURL=a.js.map\n");
  Write("m/a.js.map");
  Candidates c = Run({P("m"), P("a.js")});
  EXPECT_EQ(Pairs(c), (std::vector<std::pair<std::string, std::string>>{{P("m/a.js.map"), ""}}));
}

TEST_F(CandidatesTest, UnreadablePathsAreLeftOutAndTheWalkGoesOn) {
  Write("ok/a.map");
  for (const auto& paths : {std::vector<std::string>{P("missing"), P("ok")},
                            std::vector<std::string>{P("ok"), P("missing")}}) {
    err.str("");
    Candidates c = Run(paths);
    EXPECT_EQ(c.LeftOut,
              (std::vector<std::string>{"lstat " + P("missing") + ": no such file or directory"}));
    EXPECT_EQ(Paths(c), (std::vector<std::string>{P("ok/a.map")}));
    EXPECT_EQ(err.str(), "Cannot read file path: " + P("missing") + ", ignore.\n");
  }
}

TEST_F(CandidatesTest, AnUnlistableDirectoryIsLeftOutAndItsSiblingsWalked) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  Write("d/a.map");
  Write("d/b/c.map");
  Write("d/c.map");
  fs::permissions(P("d/b"), fs::perms::none);
  Candidates c = Run({P("d")});
  fs::permissions(P("d/b"), fs::perms::owner_all);
  EXPECT_EQ(c.LeftOut.size(), 1u);
  EXPECT_EQ(Paths(c), (std::vector<std::string>{P("d/a.map"), P("d/c.map")}));
  EXPECT_EQ(err.str().rfind("Cannot read file path: " + P("d/b") + ", ignore.\n", 0), 0u);
}

TEST_F(CandidatesTest, AFolderMarkedUnfinishedIsNotWalked) {
  Write("pkg/app_tmp/cut.map");
  Write("pkg/app_tmp" + std::string(kUnpackingMark), "");
  // A mark inside a folder is no mark: the folder's own files.
  Write("pkg/own/" + std::string(kUnpackingMark), "");
  Write("pkg/own/o.map");
  Write("pkg/z.map");
  settings.SourceMap = true;
  Candidates c = Run({P("pkg")});
  EXPECT_EQ(Paths(c), (std::vector<std::string>{P("pkg/own/o.map"), P("pkg/z.map")}));
  EXPECT_TRUE(c.LeftOut.empty());
  EXPECT_EQ(UnpackingMarkFor(P("pkg/app_tmp/")), P("pkg/app_tmp") + std::string(kUnpackingMark));
  // Every file but a mark is taken when no extension chooses.
  settings.SourceMap = false;
  c = Run({P("pkg")});
  EXPECT_EQ(Paths(c), (std::vector<std::string>{P("pkg/own/" + std::string(kUnpackingMark)),
                                                P("pkg/own/o.map"), P("pkg/z.map")}));
}

TEST_F(CandidatesTest, APackageNamingItsFilesLikeTheMarkLosesNothing) {
  settings.SourceMap = true;
  settings.ProductType = "mp";
  const std::string mark(kUnpackingMark);
  MakeZip(P("pkg/app.zip"), {{"__FULL__/" + mark, ""},
                             {"__FULL__/app-service.js.map", "FULL"},
                             {"sub/x.map", "X"},
                             {"sub" + mark, ""}});
  // What a killed run left beside the package: its folder is unpacked afresh beside it.
  Write("pkg/app_tmp/cut.map");
  Write("pkg/app_tmp" + mark, "");
  Candidates c = Run({P("pkg")});
  EXPECT_TRUE(c.LeftOut.empty());
  EXPECT_EQ(extraction, (std::vector<std::string>{P("pkg/app_tmp_2")}));
  EXPECT_EQ(Paths(c), (std::vector<std::string>{P("pkg/app_tmp_2/__FULL__/app-service.js.map"),
                                                P("pkg/app_tmp_2/sub/x.map")}));
  // The new folder's mark went when it was whole; the old one stays for the user.
  EXPECT_FALSE(fs::exists(P("pkg/app_tmp_2") + mark));
  EXPECT_TRUE(fs::exists(P("pkg/app_tmp") + mark));
  removeTmpFile(extraction, err);
}

TEST_F(CandidatesTest, MiniProgramZipsAreUnpackedBesideThemselvesAndWalkedLast) {
  settings.SourceMap = true;
  settings.ProductType = "mp";
  // Real packages name their entries with a leading "/"; the inner ZIP is unpacked in turn
  // when its extraction directory is walked.
  MakeZip(P("inner.zip"), {{"deep.js.map", "DEEP"}});
  std::ifstream inner(P("inner.zip"), std::ios::binary);
  MakeZip(P("pkg/app.zip"), {{"/__FULL__/app-service.js.map", "FULL"},
                             {"/__APP__/pages/index.js", "//# sourceMappingURL=index.js.map\n"},
                             {"/__APP__/pages/index.js.map", "IDX"},
                             {"inner.zip", Slurp(inner)}});
  Write("pkg/APP.ZIP");  // not ".zip": an ordinary file, and not a source map
  Write("pkg/z.map");
  Candidates c = Run({P("pkg")});
  EXPECT_TRUE(c.LeftOut.empty());
  EXPECT_EQ(extraction, (std::vector<std::string>{P("pkg/app_tmp"), P("pkg/app_tmp/inner_tmp")}));
  EXPECT_EQ(Pairs(c), (std::vector<std::pair<std::string, std::string>>{
                          {P("pkg/z.map"), ""},
                          {P("pkg/app_tmp/__APP__/pages/index.js.map"), "__APP__/pages/index.js"},
                          {P("pkg/app_tmp/__FULL__/app-service.js.map"), ""},
                          {P("pkg/app_tmp/inner_tmp/deep.js.map"), ""}}));
  EXPECT_EQ(out.str(), "Extraction of " + P("pkg/app.zip") + " started!\n" +
                           "Extracting file: /__FULL__/app-service.js.map\n" +
                           "Extracting file: /__APP__/pages/index.js\n" +
                           "Extracting file: /__APP__/pages/index.js.map\n" +
                           "Extracting file: inner.zip\n" + "Extraction of " + P("pkg/app.zip") +
                           " finished!\n" + "Extraction of " + P("pkg/app_tmp/inner.zip") +
                           " started!\n" + "Extracting file: deep.js.map\n" + "Extraction of " +
                           P("pkg/app_tmp/inner.zip") + " finished!\n");
  std::ifstream full(P("pkg/app_tmp/__FULL__/app-service.js.map"));
  EXPECT_EQ(Slurp(full), "FULL");

  removeTmpFile(extraction, err);
  EXPECT_FALSE(fs::exists(P("pkg/app_tmp")));
  EXPECT_TRUE(fs::exists(P("pkg/app.zip")));
}

TEST_F(CandidatesTest, ZipsStayFilesOutsideMiniProgramSourceMapMode) {
  MakeZip(P("pkg/app.zip"), {{"a.js.map", "A"}});
  settings.SourceMap = true;
  settings.ProductType = "web";
  EXPECT_TRUE(Run({P("pkg")}).Files.empty());
  settings.SourceMap = false;
  settings.ProductType = "mp";
  EXPECT_EQ(Paths(Run({P("pkg")})), (std::vector<std::string>{P("pkg/app.zip")}));
  EXPECT_TRUE(extraction.empty());
  EXPECT_FALSE(fs::exists(P("pkg/app_tmp")));
}

TEST_F(CandidatesTest, ATakenExtractionNameGetsAFreshDirectoryAndWhatWasThereStays) {
  settings.SourceMap = true;
  settings.ProductType = "mp";
  MakeZip(P("pkg/app.zip"), {{"/__FULL__/a.js.map", "NEW"}});
  MakeZip(P("pkg/b.zip"), {{"b.js.map", "B"}});
  Write("pkg/app_tmp/__FULL__/a.js.map", "OLD, LONGER CONTENT");  // the user's own folder
  Write("elsewhere/keep.txt", "untouched");
  fs::create_symlink(P("elsewhere"), P("pkg/b_tmp"));  // planted to redirect the entries
  Candidates c = Run({P("pkg")});
  EXPECT_TRUE(c.LeftOut.empty());
  EXPECT_EQ(extraction, (std::vector<std::string>{P("pkg/app_tmp_2"), P("pkg/b_tmp_2")}));
  EXPECT_EQ(Paths(c), (std::vector<std::string>{P("pkg/app_tmp/__FULL__/a.js.map"),
                                                P("pkg/app_tmp_2/__FULL__/a.js.map"),
                                                P("pkg/b_tmp_2/b.js.map")}));
  std::ifstream old(P("pkg/app_tmp/__FULL__/a.js.map"));
  EXPECT_EQ(Slurp(old), "OLD, LONGER CONTENT");
  removeTmpFile(extraction, err);
  EXPECT_EQ(fs::directory_iterator(P("elsewhere"))->path().filename(), "keep.txt");
  EXPECT_TRUE(fs::is_symlink(P("pkg/b_tmp")));
  EXPECT_TRUE(fs::exists(P("pkg/app_tmp/__FULL__/a.js.map")));
  EXPECT_FALSE(fs::exists(P("pkg/app_tmp_2")));
}

TEST_F(CandidatesTest, HostileEntriesAreSkippedAndWriteNothingOutside) {
  settings.SourceMap = true;
  settings.ProductType = "mp";
  struct Case {
    std::vector<Entry> entries;
    std::vector<std::string> files;  // candidates, relative to the test directory
  } cases[] = {
      {{{"ok.map", "fine"}, {"../escaped.map", "evil"}}, {"pkg/evil_tmp/ok.map"}},
      // Nothing extracted: refused (so left out, failing the run), folder removed.
      {{{"a/../../escaped.map", "evil"}}, {}},
      {{{"link", "/etc", true}, {"link/escaped.map", "evil"}}, {"pkg/evil_tmp/link/escaped.map"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(P("pkg"));
    extraction.clear();
    MakeZip(P("pkg/evil.zip"), c.entries);
    Candidates found = Run({P("pkg")});
    EXPECT_EQ(found.LeftOut.size(), c.files.empty() ? 1u : 0u);
    std::vector<std::string> want;
    for (const std::string& f : c.files) want.push_back(P(f));
    EXPECT_EQ(Paths(found), want);
    EXPECT_EQ(extraction.size(), c.files.size());
    EXPECT_EQ(fs::exists(P("pkg/evil_tmp")), !c.files.empty());
    EXPECT_FALSE(fs::exists(P("escaped.map")));
    EXPECT_FALSE(fs::exists(P("pkg/escaped.map")));
    EXPECT_FALSE(fs::exists("/etc/escaped.map"));
    EXPECT_FALSE(fs::is_symlink(P("pkg/evil_tmp/link")));
  }
}

TEST_F(CandidatesTest, LinksBelowAPathMustPointInsideIt) {
  Write("dist/real/app.js.map", "{\"version\":3}");
  Write("secret.map", "the machine's own");
  fs::create_symlink(P("secret.map"), P("dist/out.map"));
  fs::create_symlink("real/app.js.map", P("dist/in.map"));
  fs::create_symlink(P("dist/real"), P("dist/folder.map"));
  fs::create_symlink(P("nowhere"), P("dist/dangling.map"));
  fs::create_symlink(P("secret.map"), P("given.map"));
  settings.SourceMap = true;
  Candidates c = Run({P("dist"), P("given.map")});
  EXPECT_EQ(Paths(c), (std::vector<std::string>{P("dist/in.map"), P("dist/real/app.js.map"),
                                                P("given.map")}));
  // The size of what is read, not of the link.
  EXPECT_EQ(c.Files[0].Size, 13);
  EXPECT_EQ(c.Files[2].Size, 17);
}

TEST_F(CandidatesTest, RemoveTmpFileReportsFailuresAndGoesOn) {
  Write("t1/a");
  Write("t2/b");
  ExtractionDirs dirs(err);
  dirs.List() = {P("t1"), P("t2")};
  dirs.Remove();
  EXPECT_FALSE(fs::exists(P("t1")));
  EXPECT_FALSE(fs::exists(P("t2")));
  EXPECT_TRUE(dirs.List().empty());
  {
    Write("t3/c");
    ExtractionDirs scoped(err);
    scoped.List().push_back(P("t3"));
  }  // removed when it goes
  EXPECT_FALSE(fs::exists(P("t3")));
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace quelora::webbuild
