// The report of `release upload`: the file list, the messages by code and the result table.
#include "release/report.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "net/request_error.hpp"

namespace quelora::release {
namespace {

TEST(ReleaseUploadReport, SplitExtensionsKeepsWhatWasTyped) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitExtensions(""), V{});
  EXPECT_EQ(SplitExtensions(".js"), V{".js"});
  EXPECT_EQ(SplitExtensions(".js, .map"), (V{".js", " .map"}));
  EXPECT_EQ(SplitExtensions(".js,,"), (V{".js", "", ""}));
  EXPECT_EQ(SplitExtensions(","), (V{"", ""}));
}

TEST(ReleaseUploadReport, NothingFoundNamesPathsAndWhatWasLookedFor) {
  webbuild::CandidateSettings s;
  EXPECT_EQ(NothingFoundMessage({"dist", "a b"}, s), "no files found in \"dist\", \"a b\"");
  s.Extensions = {".js", "map", ""};
  EXPECT_EQ(NothingFoundMessage({"dist"}, s),
            "no files found in \"dist\" with the extensions \".js\", \"map\", \"\"; extensions "
            "start with a dot: --ext .js,.map,");
  s.Extensions = {".js"};
  EXPECT_EQ(NothingFoundMessage({"dist"}, s),
            "no files found in \"dist\" with the extensions \".js\"");
  s.SourceMap = true;
  EXPECT_EQ(NothingFoundMessage({"dist"}, s), "no source maps (.map files) found in \"dist\"");
}

TEST(ReleaseUploadReport, FailedUploadsCountAndTheRefusedTokenHint) {
  auto result = [](bool ok, std::optional<Error> e) {
    UploadResult r;
    r.Success = ok;
    r.Error = std::move(e);
    return r;
  };
  EXPECT_EQ(FailedUploadsMessage({result(true, std::nullopt)}, {}), std::nullopt);
  EXPECT_EQ(FailedUploadsMessage({}, {}), std::nullopt);
  EXPECT_EQ(FailedUploadsMessage({result(false, Error("timeout"))}, {}),
            "1 of 1 file was not uploaded");
  net::RequestError refused{net::kRequestErrorRequest, "statusCode: 403", 403};
  const Error e403(refused.Error(), refused);
  const auto text = FailedUploadsMessage(
      {result(true, std::nullopt), result(false, Error::Wrap("attempt 5", e403)),
       result(false, std::nullopt)},
      {"the flag --token", ""});
  ASSERT_TRUE(text);
  EXPECT_TRUE(
      text->starts_with("2 of 3 files were not uploaded\nthe service refused the access "
                        "token or the app token (HTTP 403): the access token comes from the flag "
                        "--token, the app token from nowhere"))
      << *text;
}

TEST(ReleaseUploadReport, MessageByCodeAlone) {
  EXPECT_EQ(UploadMessage(200), "uploaded.");
  EXPECT_EQ(UploadMessage(1003), "file already existed.");
  EXPECT_EQ(UploadMessage(1005), "file server error.");
  EXPECT_EQ(UploadMessage(0), "code: 0");
  EXPECT_EQ(UploadMessage(1002), "code: 1002");
  EXPECT_EQ(UploadMessage(-1), "code: -1");
}

TEST(ReleaseUploadReport, FilesToUpload) {
  std::ostringstream out;
  printFilesToUpload({{.Name = "a.map", .Path = "/w/a.map"}, {.Name = "b.map", .Path = "/w/b.map"}},
                     out);
  EXPECT_EQ(out.str(), "Files to upload:\n/w/a.map\n/w/b.map\n\n");
  out.str("");
  printFilesToUpload({}, out);
  EXPECT_EQ(out.str(), "Files to upload:\n\n");
}

TEST(ReleaseUploadReport, EmptyTableIsFourLines) {
  std::ostringstream out;
  printUploadResults({}, out);
  EXPECT_EQ(out.str(),
            "Upload Result:\n"
            "+----------+--------+---------+-----------------+\n"
            "| FILEPATH | STATUS | MESSAGE | MAPPING JS FILE |\n"
            "+----------+--------+---------+-----------------+\n"
            "+----------+--------+---------+-----------------+\n");
}

TEST(ReleaseUploadReport, RowsInResultOrderStatusBySuccessMessageByCode) {
  std::vector<release::UploadResult> results(4);
  results[0] = {"/w/a.js.map", "js/a.js", true, std::nullopt, 200};
  results[1] = {"/w/b.map", "", true, std::nullopt, 1003};
  results[2] = {"/w/c.map", "", false, net::NewRequestError("request", "x"), 1005};
  results[3] = {"/w/with some spaces in a long directory/d.map", "", false,
                net::NewRequestError("request", "x"), 0};
  std::ostringstream out;
  printUploadResults(results, out);
  EXPECT_EQ(
      out.str(),
      "Upload Result:\n"
      "+--------------------------------+---------+-----------------------+-----------------+\n"
      "|            FILEPATH            | STATUS  |        MESSAGE        | MAPPING JS FILE |\n"
      "+--------------------------------+---------+-----------------------+-----------------+\n"
      "| /w/a.js.map                    | success | uploaded.             | js/a.js         |\n"
      "| /w/b.map                       | success | file already existed. |                 |\n"
      "| /w/c.map                       | fail    | file server error.    |                 |\n"
      "| /w/with some spaces in a long  | fail    | code: 0               |                 |\n"
      "| directory/d.map                |         |                       |                 |\n"
      "+--------------------------------+---------+-----------------------+-----------------+\n");
}

TEST(ReleaseUploadReport, JsonResultsInCandidateOrderAFileGivenTwiceTwice) {
  std::vector<webbuild::FileForUpload> files(3);
  files[0].Path = "/d/a.map";
  files[0].Size = 5;
  files[1].Path = "/d/b.map";
  files[1].JsName = "b.js";
  files[2].Path = "/d/a.map";
  files[2].Size = 5;
  // In order of completion: the second a.map result fails.
  std::vector<UploadResult> results(3);
  results[0] = {"/d/b.map", "b.js", true, std::nullopt, 1003};
  results[1] = {"/d/a.map", "", true, std::nullopt, 200};
  results[2] = {"/d/a.map", "", false, Error("gone"), 0};
  EXPECT_EQ(UploadResultsJson(files, results),
            "[\n"
            "  {\"path\": \"/d/a.map\", \"size\": 5, \"jsName\": \"\", \"success\": true, "
            "\"code\": 200, \"message\": \"uploaded.\"},\n"
            "  {\"path\": \"/d/b.map\", \"size\": 0, \"jsName\": \"b.js\", \"success\": true, "
            "\"code\": 1003, \"message\": \"file already existed.\"},\n"
            "  {\"path\": \"/d/a.map\", \"size\": 5, \"jsName\": \"\", \"success\": false, "
            "\"code\": 0, \"message\": \"code: 0\", \"error\": \"gone\"}\n"
            "]\n");
}

}  // namespace
}  // namespace quelora::release
