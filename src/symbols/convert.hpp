#pragma once
// Converting one native shared object (ELF with DWARF line information) into a symbol file.

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.hpp"

namespace quelora::symbols {

class SymbolSink;

// The byte budget of one demangler call when none is given; also the default of the
// upload command's --demangle-batch-size.
inline constexpr int64_t kDefaultDemangleBatchSize = 4096;

// One ELF conversion job.
struct ElfParseOption {
  std::string FilePath;           // the shared object to read
  std::string Arch;               // its architecture folder name, copied into the header
  std::string OutPath;            // the symbol file to write
  int64_t DemangleBatchSize = 0;  // byte budget of one demangler call; <= 0: the default
};

// Reads the build id, the defined function symbols and the DWARF line table of
// option.FilePath, demangles the names and writes the symbol file at option.OutPath.
// Returns the error that stopped the conversion (already logged); a failure while writing
// the symbol file is logged by the writer and does not make ConvertToFile fail. Safe to run
// concurrently on different files.
Result<void> ConvertToFile(const ElfParseOption& option);

// Reads option.FilePath like ConvertToFile and streams its symbol file into `sink`
// (option.OutPath is not used). Reading errors are logged and returned as ConvertToFile does,
// before Begin is ever called; a sink failure is returned unlogged (the sink's owner reports
// it). Safe to run concurrently on different files. The same as ReadObject, then WriteObject.
Result<void> Convert(const ElfParseOption& option, SymbolSink& sink);

// A shared object whose reading is done: the mapping of its bytes (its descriptor closed) and
// its symbol data, held until it is written. The conversion in two steps lets one object be
// read while another is written.
class ReadElf {
 public:
  struct Parts;
  explicit ReadElf(std::unique_ptr<Parts> parts);
  ReadElf(ReadElf&&) noexcept;
  ReadElf& operator=(ReadElf&&) noexcept;
  ~ReadElf();

 private:
  friend Result<void> WriteObject(const ElfParseOption& option, const ReadElf& object,
                                  SymbolSink& sink);
  std::unique_ptr<Parts> parts_;
};

// The reading of Convert: its errors logged and returned as Convert does.
Result<ReadElf> ReadObject(const ElfParseOption& option);
// The writing of Convert, of an object ReadObject read with the same option.
Result<void> WriteObject(const ElfParseOption& option, const ReadElf& object, SymbolSink& sink);

}  // namespace quelora::symbols
