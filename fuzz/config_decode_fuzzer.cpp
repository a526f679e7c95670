// libFuzzer target: arbitrary bytes as configuration text, through the TOML parse, the
// decode into settings and the warning that says why a file was not used. Every input must
// end in settings, a decode error or "not TOML": no crash, no abort, no leak, and neither the
// decode error nor the warning may quote the file (it can hold the token).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config_file.hpp"

namespace {

// A marker no error text could make up on its own: present in the input, absent from what
// the user is shown.
constexpr std::string_view kMarker = "Zq7Xk";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelora::config;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const EnvLookup no_env = [](const std::string&) -> std::optional<std::string> {
    return std::nullopt;
  };
  const ParsedConfig parsed = ParseConfigText(text, no_env);
  const auto warning = UnusedFileWarning("/cfg.toml", nullptr, parsed);
  if (text.find(kMarker) == std::string::npos) return 0;
  if (parsed.status == ParsedConfig::Status::DecodeFailed &&
      parsed.error.message().find(kMarker) != std::string::npos) {
    std::abort();
  }
  if (warning && warning->find(kMarker) != std::string::npos) std::abort();
  return 0;
}
