#pragma once
// Errors are values: an Error carries its message text, optionally the error it wraps (so a
// "%w"-style message keeps the chain) and optionally a typed payload (for example an
// net::RequestError) that callers can inspect with As<T>().

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace quelora {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::any payload)
      : message_(std::move(message)), payload_(std::move(payload)) {}

  // A new error whose text is `message` and whose cause is `cause` (Go's %w).
  static Error Wrap(std::string message, Error cause) {
    Error e(std::move(message));
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& message() const { return message_; }
  const Error* Cause() const { return cause_.get(); }

  // The payload, if it holds a T; searched along the cause chain.
  template <class T>
  const T* As() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (const T* p = std::any_cast<T>(&e->payload_)) return p;
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::any payload_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace quelora
