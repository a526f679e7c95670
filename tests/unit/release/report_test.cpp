// The report of `release upload`: the file list, the messages by code and the result table.
#include <gtest/gtest.h>

#include <sstream>

#include "net/request_error.hpp"
#include "release/report.hpp"

namespace quelora::release {
namespace {

TEST(ReleaseUploadReport, SplitExtensionsKeepsWhatWasTyped) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitExtensions(""), V{});
  EXPECT_EQ(splitExtensions(".js"), V{".js"});
  EXPECT_EQ(splitExtensions(".js, .map"), (V{".js", " .map"}));
  EXPECT_EQ(splitExtensions(".js,,"), (V{".js", "", ""}));
  EXPECT_EQ(splitExtensions(","), (V{"", ""}));
}

TEST(ReleaseUploadReport, MessageByCodeAlone) {
  EXPECT_EQ(uploadMessage(200), "uploaded.");
  EXPECT_EQ(uploadMessage(1003), "file already existed.");
  EXPECT_EQ(uploadMessage(1005), "file server error.");
  EXPECT_EQ(uploadMessage(0), "code: 0");
  EXPECT_EQ(uploadMessage(1002), "code: 1002");
  EXPECT_EQ(uploadMessage(-1), "code: -1");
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
  std::vector<FileForUpload> files(3);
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
  EXPECT_EQ(uploadResultsJson(files, results),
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
