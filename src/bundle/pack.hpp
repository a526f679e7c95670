#pragma once
// Writing the bundle from its entry list, with the symbol file of every shared object
// converted straight into its entry.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "bundle/entries.hpp"

namespace quelora::harmony {
class CollectProgress;
}

namespace quelora::bundle {

// What the packing found about the shared objects.
struct PackReport {
  // Objects that could not be converted (unreadable, no symbols): not in the bundle.
  std::vector<std::string> LeftOut;
  // Of those, the objects that hold no line information: nothing to convert, said as a warning.
  size_t NoLines = 0;
};

// Writes `entries` (ListEntries), in their order, into the archive at `zip_path`. The archive
// converts each shared object into its entry when it reaches it, with no symbol file on the
// way, while tasks on the pool read the next objects ahead of it. A conversion that fails
// before it writes (an unreadable ELF file) is logged and its entry left out; one whose entry
// could not be written whole fails the archive. Fails with "no files to collect" when the
// archive got no file at all, and with "interrupted" when an interrupt stopped it before the
// end. `progress` (may be null) counts conversions; `report` gets the objects left out, also
// when the packing fails.
Result<void> PackBundle(const std::vector<BundleEntry>& entries, int64_t demangle_batch_size,
                        const std::string& zip_path, harmony::CollectProgress* progress,
                        PackReport& report);

}  // namespace quelora::bundle
