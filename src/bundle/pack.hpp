#pragma once
// Writing the bundle: the collection directory in sorted depth-first order, with the symbol
// file of every listed shared object converted straight into its entry.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "harmony/process.hpp"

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

// Packs `dir` into the archive at `zip_path`. Each object in `objects` gets an empty file at
// its entry in `dir` first (a later one with the same entry replaces an earlier one), so that
// its entry takes its place in the order; the archive then converts the next such object into
// its entry when it reaches it, with no symbol file on the way, while tasks on the pool convert
// the later ones, from the last backwards, into their files, which the archive packs when it
// reaches them. Entries, their order and their bytes are those of converting first and packing
// after. A conversion that fails before it writes (an unreadable ELF file) is logged and its
// file left out; one whose symbol file or entry could not be written whole fails the archive.
// Fails with "no files to collect" when the archive got no file at all, and with "interrupted"
// when an interrupt stopped it before the end. `progress` (may be null) counts conversions;
// `report` gets the objects left out, also when the packing fails.
Result<void> PackBundle(const std::string& dir, const std::vector<harmony::SharedObject>& objects,
                        int64_t demangle_batch_size, const std::string& zip_path,
                        harmony::CollectProgress* progress, PackReport& report);

}  // namespace quelora::bundle
