#include <llvm/Demangle/Demangle.h>

#include <cstdlib>
#include <cstring>

#include "symbols/llvmcxxfilt.hpp"

namespace quelora::symbols {

// The per-name rule of llvm-cxxfilt for command-line arguments with its default options on a
// non-Mach-O host: no underscore is stripped and type names are not demangled. Note that
// llvm::demangle itself differs (it also retries without a leading underscore and tries the
// Microsoft scheme), so it must not be used here.
std::string CxxfiltDemangle(const std::string& name) {
  std::string result;
  if (llvm::nonMicrosoftDemangle(name.c_str(), result)) return result;
  if (std::strncmp(name.c_str(), "__imp_", 6) == 0) {
    if (char* thunk = llvm::itaniumDemangle(name.c_str() + 6, nullptr, nullptr, nullptr)) {
      result = std::string("import thunk for ") + thunk;
      std::free(thunk);
      return result;
    }
  }
  return name;
}

}  // namespace quelora::symbols
