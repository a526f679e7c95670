// What the user is told when the service refuses the credentials.
#include "service/hints.hpp"

#include <gtest/gtest.h>

#include "net/request_error.hpp"

namespace quelora::service {
namespace {

TEST(AuthRefusalHint, OnlyFor401And403AndNamesWhereEachTokenCameFrom) {
  const CredentialSources sources{"the flag --token", "the environment variable QUELORA_APP_TOKEN"};
  EXPECT_EQ(*AuthRefusalHint(403, sources),
            "the service refused the access token or the app token (HTTP 403): the access token "
            "comes from the flag --token, the app token from the environment variable "
            "QUELORA_APP_TOKEN");
  EXPECT_EQ(*AuthRefusalHint(401, {}),
            "the service refused the access token or the app token (HTTP 401): the access token "
            "comes from nowhere, the app token from nowhere");
  for (int status : {0, 200, 404, 500}) EXPECT_FALSE(AuthRefusalHint(status, sources)) << status;

  // Appended to a refused request's error, which stays the cause.
  const Error no_reply = net::NewRequestError(net::kRequestErrorRequest, "request body is invalid");
  net::RequestError payload{net::kRequestErrorRequest, "statusCode: 401", 401};
  const Error e401(payload.Error(), payload);
  const Error hinted = WithAuthHint(e401, sources);
  EXPECT_TRUE(hinted.message().starts_with(e401.message() + "; the service refused"));
  EXPECT_EQ(hinted.Cause()->message(), e401.message());
  EXPECT_EQ(WithAuthHint(no_reply, sources).message(), no_reply.message());
}

}  // namespace
}  // namespace quelora::service
