// Converts one ELF file into a symbol file, as one collection job would:
//   elf_convert <elf file> <symbol file> [log level] [demangle batch size]
// The demangler comes from QUELORA_DEMANGLER, as in quelora-cli.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logger/logger.hpp"
#include "platform/environment.hpp"
#include "symbols/convert.hpp"
#include "symbols/demangler.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <elf file> <symbol file> [log level] [demangle batch size]\n",
                 argv[0]);
    return 2;
  }
  quelora::logger::InitLog(argc > 3 ? argv[3] : "info", false);
  quelora::symbols::UseDemanglerSetting(quelora::platform::GetEnv(quelora::symbols::kDemanglerEnv));
  quelora::symbols::ElfParseOption option;
  option.FilePath = argv[1];
  option.Arch = "x86_64";
  option.OutPath = argv[2];
  option.DemangleBatchSize = argc > 4 ? std::atoll(argv[4]) : 0;
  auto result = quelora::symbols::ConvertToFile(option);
  if (!result) {
    std::fprintf(stderr, "conversion failed: %s\n", result.error().message().c_str());
    return 1;
  }
  return 0;
}
