#pragma once
// Which function and source line an address falls in, answered from the symbol file the
// service receives: from a .symbol file as it is, or from a shared object through the very
// conversion `upload` runs, so that both give the same answer.

#include <string>

#include "base/error.hpp"
#include "symbols/symbol_file_reader.hpp"

namespace quelora::symbols {

// The symbol file of the object at `path`: a shared object (ELF) is converted in memory as
// `upload` would convert it; any other file is read as a symbol file.
Result<SymbolFile> LoadSymbolFile(const std::string& path);

// LookUpAddress, with the display name demangled here (as llvm-cxxfilt does) where the symbol
// file repeats the stored name, as a file made without a demangler does.
AddressAnswer LookUpDemangled(const SymbolFile& file, uint64_t address);

}  // namespace quelora::symbols
