#include "config/product_type.hpp"

#include <gtest/gtest.h>

namespace quelora::config {
namespace {

TEST(ProductType, PlatformsAndKnownTypes) {
  EXPECT_EQ(GetProductTypeByPlatform("harmonyosnext"), "app");
  for (const char* other : {"", "HarmonyOSNext", "android", "web"}) {
    EXPECT_EQ(GetProductTypeByPlatform(other), "") << other;
  }
  for (const char* ok : {"mp", "app", "web"}) EXPECT_TRUE(IsValidProductType(ok)) << ok;
  for (const char* bad : {"", "Web", "desktop", "apps", " mp"}) {
    EXPECT_FALSE(IsValidProductType(bad)) << bad;
  }
}

// An upload's product type: the one given when it is known, else the platform's.
TEST(ProductType, SettledForAnUpload) {
  const struct {
    const char* given;
    const char* settled;  // null: refused
  } cases[] = {{"", "app"}, {"mp", "mp"}, {"web", "web"}, {"WEB", nullptr}, {"desktop", nullptr}};
  for (const auto& c : cases) {
    std::string type = c.given;
    auto r = SettleProductType(type, "harmonyosnext");
    if (c.settled == nullptr) {
      ASSERT_FALSE(r) << c.given;
      EXPECT_EQ(r.error().message(), std::string("productType: ") + c.given + " is not supported");
      continue;
    }
    ASSERT_TRUE(r) << c.given;
    EXPECT_EQ(type, c.settled);
  }
}

}  // namespace
}  // namespace quelora::config
