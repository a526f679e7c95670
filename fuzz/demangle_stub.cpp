// The fuzzed reader calls demangle(); demangling is not under test here and would spawn
// processes, so names keep their stored form.
#include "elfparser/demangle.hpp"

namespace quelora::elfparser {
void demangle(NameTable&, int64_t) {}
}  // namespace quelora::elfparser
