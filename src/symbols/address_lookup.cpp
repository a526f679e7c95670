#include "symbols/address_lookup.hpp"

#include "symbols/convert.hpp"
#include "symbols/demangler.hpp"
#include "symbols/writer.hpp"
#include "util/file.hpp"

namespace quelora::symbols {
namespace {

constexpr size_t kMaxSymbolFileBytes = size_t{4} << 30;

// Keeps the symbol file's bytes in memory.
class StringSink final : public SymbolSink {
 public:
  Result<void> Begin(uint64_t size) override {
    text.reserve(size);
    return {};
  }
  Result<void> Write(std::string_view bytes, uint32_t) override {
    text.append(bytes);
    return {};
  }
  std::string text;
};

}  // namespace

Result<SymbolFile> LoadSymbolFile(const std::string& path) {
  Result<std::string> bytes = util::ReadWholeFile(path, kMaxSymbolFileBytes);
  if (!bytes) return Fail(bytes.error());
  if (bytes->starts_with("\177ELF")) {
    StringSink sink;
    // The architecture only names a header line, which a lookup does not read.
    const ElfParseOption option{path, "", "", kDefaultDemangleBatchSize};
    if (Result<void> r = Convert(option, sink); !r) {
      return Fail(path + ": no symbol file can be made: " + r.error().message());
    }
    *bytes = std::move(sink.text);
  }
  Result<SymbolFile> file = ReadSymbolFile(*bytes);
  if (!file) return Fail(path + ": not a symbol file: " + file.error().message());
  return file;
}

AddressAnswer LookUpDemangled(const SymbolFile& file, uint64_t address) {
  AddressAnswer answer = LookUpAddress(file, address);
  if (answer.found && answer.function == answer.name)
    answer.function = CxxfiltDemangle(answer.name);
  return answer;
}

}  // namespace quelora::symbols
