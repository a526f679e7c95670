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

}  // namespace
}  // namespace quelora::config
