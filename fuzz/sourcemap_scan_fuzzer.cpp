// libFuzzer target: arbitrary bytes as a JavaScript file, scanned for the source map it
// declares, and each of its lines read as one comment line. Every input must end in a name or
// nothing: no crash, no abort, no leak; a declared name is one path element (no "/").
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "webbuild/sourcemap.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelora;
  static const fs::path file =
      fs::temp_directory_path() / ("quelora-sourcemap-fuzz-" + std::to_string(::getpid()) + ".js");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  Result<std::string> declared = webbuild::buildSourceMapping(file.string());
  if (!declared) std::abort();  // the file is there and readable
  if (declared->find('/') != std::string::npos) std::abort();

  const std::string name = webbuild::MappingNameInLine(text);
  if (name.find('/') != std::string::npos) std::abort();
  return 0;
}
