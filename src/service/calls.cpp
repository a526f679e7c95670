#include "service/calls.hpp"

namespace quelora::service {

Result<void> Request(const Context& context, std::string_view method, std::string_view path,
                     const std::optional<net::Json>& body, const net::BodyDecoder& decode) {
  return net::Request(*context.Client, context.Endpoint, method, path, body, decode);
}

Result<void> Send(const Context& context, std::string_view method, std::string_view path,
                  const net::Headers& headers, net::BodySource& body,
                  const net::BodyDecoder& decode) {
  return net::doRequest(*context.Client, context.Endpoint, method, path, headers, body, decode);
}

Result<void> Upload(const Context& context, std::string_view path, const net::FilePart& file,
                    const std::map<std::string, std::string>& fields,
                    const net::BodyDecoder& decode, const net::ProgressFunc& on_progress) {
  return net::UploadRequest(*context.Client, context.Endpoint, path, file, fields, decode,
                            on_progress);
}

}  // namespace quelora::service
