#include "net/request_error.hpp"

#include <any>
#include <utility>

namespace quelora::net {

std::string RequestError::Error() const {
  std::string text = "API request error.";
  if (Type == kRequestErrorRequest) {
    text += "Response error.";
  } else if (Type == kRequestErrorConfigFile) {
    text += "Check your configuration.";
  }
  return text + Hint;
}

quelora::Error NewRequestError(std::string type, std::string hint) {
  RequestError e{std::move(type), std::move(hint)};
  std::string text = e.Error();
  return quelora::Error(std::move(text), std::any(std::move(e)));
}

int HttpStatusOf(const quelora::Error& error) {
  const RequestError* e = error.As<RequestError>();
  return e != nullptr ? e->HttpStatus : 0;
}

std::string RetryAfterOf(const quelora::Error& error) {
  const RequestError* e = error.As<RequestError>();
  return e != nullptr ? e->RetryAfter : std::string();
}

}  // namespace quelora::net
