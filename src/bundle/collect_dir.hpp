#pragma once
// The collection directory's content: the sub-directory of each selected kind and the copies
// of the files the collector planned. The symbol files are written by the packing (pack.hpp).

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "harmony/collect.hpp"

namespace quelora::harmony {
class CollectProgress;
}

namespace quelora::bundle {

// Makes the sub-directory of each of `kinds` inside `dir`, with missing parents, mode 0777
// less the umask; an existing one is kept as it is. The first creation error is returned
// unchanged.
Result<void> MakeKindDirs(const std::string& dir, const std::vector<std::string>& kinds);

// Copies each planned file to its entry below `dir`, one after another in the planned order, so
// that of two with the same entry the later one counts. A copy that fails is logged and its
// source added to `left_out`. After an interrupt no further copy starts. `progress` (may be
// null) counts the copies done. Returns how many files were copied.
size_t CopyPlanned(const std::string& dir, const std::vector<harmony::FileCopy>& copies,
                   harmony::CollectProgress* progress, std::vector<std::string>& left_out);

}  // namespace quelora::bundle
