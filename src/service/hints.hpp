#pragma once
// What to tell the user when the service refuses the credentials: which token was refused and
// where each came from.

#include <optional>
#include <string>

#include "base/error.hpp"
#include "service/context.hpp"

namespace quelora::service {

// The hint for a reply with HTTP status 401 or 403: the service refused the access token or
// the app token, and where each came from ("nowhere" for none); nothing for any other status.
std::optional<std::string> AuthRefusalHint(int http_status, const CredentialSources& sources);

// `error` with the hint for a refused token (HTTP 401 or 403) appended; unchanged otherwise.
Error WithAuthHint(Error error, const CredentialSources& sources);

}  // namespace quelora::service
