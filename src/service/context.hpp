#pragma once
// How one run reaches the service: its address and token, the one HTTP client of the run, the
// clock and the sleep (which tests replace), and where the credentials came from, for the hint
// of a refusal. The command builds it once from the settings and hands it down.

#include <optional>
#include <string>

#include "net/http_client.hpp"
#include "net/request.hpp"
#include "util/clock.hpp"

namespace quelora::service {

// Where each credential came from, in words ("the flag --token", "the file ..."); empty when
// nowhere.
struct CredentialSources {
  std::string Token;
  std::string AppToken;
};

struct Context {
  // The service's address and access token, with the app token as a secret of the addresses;
  // std::nullopt without configuration (a request then fails before any traffic).
  std::optional<net::Endpoint> Endpoint;
  std::string AppToken;               // the application's token, part of some paths
  net::HttpClient* Client = nullptr;  // the run's one client; set before any request
  util::SleepFunc Sleep = util::SleepFor;
  util::ClockFunc Now = util::SystemNow;
  CredentialSources Sources;
};

}  // namespace quelora::service
