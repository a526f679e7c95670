#pragma once
// The error the service client reports for failures it detects itself: a kind and a hint.
// It travels as the payload of a quelora::Error, so callers can inspect it with
// err.As<net::RequestError>().

#include <string>

#include "base/error.hpp"

namespace quelora::net {

// Kinds of RequestError.
inline constexpr const char* kRequestErrorRequest = "request";        // body or reply status
inline constexpr const char* kRequestErrorConfigFile = "configFile";  // configuration lacks a value

struct RequestError {
  std::string Type;
  std::string Hint;
  int HttpStatus = 0;           // the reply's HTTP status when that was the failure, else 0
  std::string RetryAfter = {};  // the refusing reply's Retry-After header, "" when none

  // "API request error.", the kind's sentence ("Response error." / "Check your
  // configuration."), then the hint, run together.
  std::string Error() const;
};

// A quelora::Error whose text is RequestError{type, hint}.Error() and whose payload is the
// RequestError itself.
quelora::Error NewRequestError(std::string type, std::string hint);

// The HTTP status of a reply refused as not 200 somewhere in `error`'s chain; 0 for any other
// failure.
int HttpStatusOf(const quelora::Error& error);

// The Retry-After header of the refused reply somewhere in `error`'s chain, "" when none.
std::string RetryAfterOf(const quelora::Error& error);

}  // namespace quelora::net
