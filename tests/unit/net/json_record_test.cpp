#include "net/json_record.hpp"

#include <gtest/gtest.h>

#include "net/request.hpp"

namespace quelora::net {
namespace {

struct Item {
  std::string Name;
  std::string Ctime;
  static constexpr std::string_view kJsonName = "Item";
  static constexpr auto JsonFields() {
    return std::tuple{JsonField{"name", &Item::Name}, JsonField{"ctime", &Item::Ctime}};
  }
};

struct Reply : ResponseData {
  std::vector<Item> Data;
  bool Flag = false;
  double Ratio = 0;
  static constexpr std::string_view kJsonName = "Reply";
  static constexpr auto JsonFields() {
    return std::tuple{JsonField{"code", &Reply::Code}, JsonField{"msg", &Reply::Msg},
                      JsonField{"data", &Reply::Data}, JsonField{"flag", &Reply::Flag},
                      JsonField{"ratio", &Reply::Ratio}};
  }
};

struct Option {
  std::string ReleaseName, ProductType, AppToken;
  static constexpr std::string_view kJsonName = "Option";
  static constexpr auto JsonFields() {
    return std::tuple{JsonField{"releaseName", &Option::ReleaseName},
                      JsonField{"productType", &Option::ProductType},
                      JsonField{"appToken", &Option::AppToken}};
  }
};

TEST(DecodeJson, KeysMatchWithoutRegardToCaseAndUnknownKeysAreIgnored) {
  Reply r;
  ASSERT_TRUE(DecodeJson(
      R"({"CODE":1001,"Msg":"m","extra":[1,{"a":2}],"DATA":[{"NAME":"1.0","cTime":"t"}]})", r));
  EXPECT_EQ(r.Code, 1001);
  EXPECT_EQ(r.Msg, "m");
  ASSERT_EQ(r.Data.size(), 1u);
  EXPECT_EQ(r.Data[0].Name, "1.0");
  EXPECT_EQ(r.Data[0].Ctime, "t");
}

TEST(DecodeJson, NullLeavesFieldsAsTheyWere) {
  Reply r;
  r.Code = 7;
  r.Msg = "keep";
  r.Data = {Item{"a", "b"}};
  ASSERT_TRUE(DecodeJson(R"({"code":null,"msg":null,"data":null})", r));
  EXPECT_EQ(r.Code, 7);
  EXPECT_EQ(r.Msg, "keep");
  EXPECT_EQ(r.Data.size(), 1u);
  ASSERT_TRUE(DecodeJson("null", r));
  EXPECT_EQ(r.Code, 7);
}

TEST(DecodeJson, LaterDuplicateKeyWins) {
  ResponseData r;
  ASSERT_TRUE(DecodeJson(R"({"code":1,"Code":2})", r));
  EXPECT_EQ(r.Code, 2);
}

TEST(DecodeJson, SyntaxAndTypeErrors) {
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"  \r\n", "unexpected end of JSON input"},
      {R"({"code":)", "unexpected end of JSON input"},
      {R"({"code":200)", "unexpected end of JSON input"},
      {"<html>", "invalid character '<' in JSON input at offset 0"},
      {R"({"code":200} x)", "invalid character 'x' in JSON input at offset 13"},
      {R"({"code":"200"})", "json: cannot unmarshal string into field Reply.code of type int64"},
      {R"({"code":200.5})",
       "json: cannot unmarshal number 200.5 into field Reply.code of type int64"},
      {R"({"code":true})", "json: cannot unmarshal bool into field Reply.code of type int64"},
      {R"({"code":99999999999999999999})",
       "json: cannot unmarshal number 1e+20 into field Reply.code of type int64"},
      {R"({"msg":1,"code":"x"})",
       "json: cannot unmarshal number 1 into field Reply.msg of type string"},
      {R"({"data":{}})", "json: cannot unmarshal object into field Reply.data of type []Item"},
      {R"({"data":[{"ctime":5}]})",
       "json: cannot unmarshal number 5 into field Reply.data.ctime of type string"},
      {R"({"flag":"yes"})", "json: cannot unmarshal string into field Reply.flag of type bool"},
      {"[1]", "json: cannot unmarshal array into value of type Reply"},
      // A number beyond any numeric type: a plain text, not the JSON library's internals.
      {R"({"code":1e400})", "number out of range in JSON input"},
      {R"({"msg":"x","data":[{"name":-1e999}]})", "number out of range in JSON input"},
      // Shapes that would cost far more memory than their bytes: refused before decoding.
      {"[[[[", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    Reply r;
    auto got = DecodeJson(c.body, r);
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error().message(), c.want) << c.body;
  }
}

TEST(DecodeJson, NestingAndValueCountAreBounded) {
  const auto nested = [](size_t depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  std::string many = "[";
  for (size_t i = 0; i < kMaxJsonValues; ++i) many += "0,";
  many += "\"x\"]";  // kMaxJsonValues + 1 values with the array
  std::string strings = "[";
  for (size_t i = 0; i + 2 < kMaxJsonValues; ++i) strings += i % 2 ? "\"]{[,\\\"\"," : "true,";
  strings += "1]";  // exactly kMaxJsonValues: brackets and escapes inside strings are text
  struct Case {
    std::string body;
    const char* want;  // null: parsed
  } cases[] = {
      {nested(kMaxJsonDepth, "1"), nullptr},
      {nested(kMaxJsonDepth + 1, "1"), "JSON input nests deeper than 256 levels"},
      {std::string(60 << 10, '['), "JSON input nests deeper than 256 levels"},
      {"{\"a\":" + nested(kMaxJsonDepth, "{}") + "}", "JSON input nests deeper than 256 levels"},
      {many, "JSON input holds more than 1048576 values"},
      {strings, nullptr},
  };
  for (const auto& c : cases) {
    auto got = ParseJson(c.body);
    if (c.want == nullptr) {
      EXPECT_TRUE(got) << c.body.substr(0, 40) << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.body.substr(0, 40);
      EXPECT_EQ(got.error().message(), c.want) << c.body.substr(0, 40);
    }
  }
}

TEST(DecodeJson, TypeErrorStillDecodesTheRest) {
  Reply r;
  auto got = DecodeJson(R"({"code":"x","msg":"kept","ratio":0.5,"flag":true})", r);
  EXPECT_FALSE(got);
  EXPECT_EQ(r.Msg, "kept");
  EXPECT_EQ(r.Ratio, 0.5);
  EXPECT_TRUE(r.Flag);
}

TEST(EncodeJson, KeysInDeclarationOrder) {
  EXPECT_EQ(EncodeJson(Option{"1.2.0", "web", "a&b \"q\""}).dump(),
            R"({"releaseName":"1.2.0","productType":"web","appToken":"a&b \"q\""})");
  EXPECT_EQ(EncodeJson(Reply{}).dump(),
            R"({"code":0,"msg":"","data":[],"flag":false,"ratio":0.0})");
}

}  // namespace
}  // namespace quelora::net
