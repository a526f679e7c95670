#pragma once
// Display names for function symbols, produced by a C++ demangler.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace quelora::elfparser {

// Stored (mangled) name -> display name; on entry every name maps to itself.
using NameTable = std::unordered_map<std::string, std::string>;

// Replaces the display names of the names the demangler answers for. `batchSize` is the byte
// budget of one demangler call (0 or less means 4096). Never fails: problems are logged and
// the affected names keep their stored form.
void demangle(NameTable& names, int64_t batchSize);

}  // namespace quelora::elfparser
