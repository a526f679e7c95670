// The form of one release-file attempt: its eight parts in the order the service expects.
#include <gtest/gtest.h>

#include <sstream>

#include "net/multipart.hpp"
#include "release/send.hpp"
#include "support/body_reader.hpp"

namespace quelora::release {
namespace {

using testsupport::ReadAll;
using testsupport::Stream;

TEST(ReleaseFileForm, EightPartsInOrderWithEscapedNames) {
  UploadOptions options{"1.0 \"rc\"", "web", "app&tok", false};
  webbuild::FileForUpload candidate{.Name = "we\"ird\\.js.map",
                                    .Path = "/abs/dir/we\"ird\\.js.map",
                                    .Size = 4,
                                    .JsName = "js/we\"ird.js"};
  std::string content_type;
  auto body = ReleaseFileForm(options, candidate, Stream("MAP!"), content_type, "XYZ");
  ASSERT_TRUE(body);
  EXPECT_EQ(content_type, "multipart/form-data; boundary=XYZ");
  const char* field = "\r\n--XYZ\r\nContent-Disposition: form-data; name=\"";
  const std::string want =
      std::string("--XYZ\r\n") +
      "Content-Disposition: form-data; name=\"file\"; filename=\"we%22ird\\\\.js.map\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nMAP!" +
      field + "releaseName\"\r\n\r\n1.0 \"rc\"" + field + "productType\"\r\n\r\nweb" + field +
      "appToken\"\r\n\r\napp&tok" + field + "overwrite\"\r\n\r\nfalse" + field +
      "jsName\"\r\n\r\njs/we\"ird.js" + field + "filePath\"\r\n\r\n/abs/dir/we\"ird\\.js.map" +
      field + "size\"\r\n\r\n4" + "\r\n--XYZ--\r\n";
  EXPECT_EQ(ReadAll(**body, 5), want);
}

TEST(ReleaseFileForm, OverwriteTrueAndEmptyJsNameAndARandomBoundary) {
  UploadOptions options{"r", "mp", "a", true};
  webbuild::FileForUpload candidate{.Name = "m.map", .Path = "/m.map", .Size = 0};
  std::string content_type;
  auto body = ReleaseFileForm(options, candidate, Stream(""), content_type);
  ASSERT_TRUE(body);
  ASSERT_EQ(content_type.size(), std::string("multipart/form-data; boundary=").size() + 60);
  const std::string text = ReadAll(**body, 100);
  EXPECT_NE(text.find("name=\"overwrite\"\r\n\r\ntrue\r\n"), std::string::npos);
  EXPECT_NE(text.find("name=\"jsName\"\r\n\r\n\r\n"), std::string::npos);
  EXPECT_NE(text.find("name=\"size\"\r\n\r\n0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quelora::release
