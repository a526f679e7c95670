// What the fuzzed reader links against but does not exercise: demangling (would spawn
// processes; names keep their stored form) and the file-system check of the writer (the
// fuzzer never writes a symbol file).
#include "elfparser/demangle.hpp"
#include "util/file.hpp"

namespace quelora::elfparser {
void demangle(NameTable&, int64_t) {}
}  // namespace quelora::elfparser

namespace quelora::util {
bool FileExists(const std::string&) { return false; }
}  // namespace quelora::util
