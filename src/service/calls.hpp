#pragma once
// Requests to the service through the run's one client, to its endpoint: the only way the
// commands' subsystems send anything.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "net/request.hpp"
#include "service/context.hpp"

namespace quelora::service {

// A request with a JSON body (or none), as net::Request sends it.
Result<void> Request(const Context& context, std::string_view method, std::string_view path,
                     const std::optional<net::Json>& body, const net::BodyDecoder& decode);

// A request whose body is read while it is sent, as net::doRequest sends it.
Result<void> Send(const Context& context, std::string_view method, std::string_view path,
                  const net::Headers& headers, net::BodySource& body,
                  const net::BodyDecoder& decode);

// One file as a multipart form with `fields`, as net::UploadRequest sends it.
Result<void> Upload(const Context& context, std::string_view path, const net::FilePart& file,
                    const std::map<std::string, std::string>& fields,
                    const net::BodyDecoder& decode, const net::ProgressFunc& on_progress = {});

}  // namespace quelora::service
