#pragma once
// Unpacking of ZIP archives (mini-program packages) into a directory.

#include <cstdint>
#include <iostream>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quelora::util {

// What one extraction may write. A limit that is reached stops the extraction.
struct ZipLimits {
  uint64_t max_bytes = std::numeric_limits<uint64_t>::max();    // uncompressed bytes, all entries
  uint64_t max_entries = std::numeric_limits<uint64_t>::max();  // entries in the archive
};

// The payload of the error that refuses an archive for one of its ZipLimits.
struct ZipLimitReached {
  bool bytes = true;  // max_bytes; else max_entries
};

// An entry that was not extracted, and why.
struct SkippedEntry {
  std::string name;  // as the archive spells it
  Error reason;
};

struct ZipExtraction {
  uint64_t extracted = 0;  // entries written (files and directories)
  uint64_t bytes = 0;      // bytes written
  std::vector<SkippedEntry> skipped;
};

// Extracts the entries of `zip_path`, in central-directory order, below `dest_dir` (created
// with missing parents, 0755). Progress lines go to `out`:
//   Extraction of <zip> started!
//   Extracting file: <entry name>        (one per entry written)
//   Extraction of <zip> finished!        (only when the archive was not refused)
// Entry names are joined to `dest_dir` textually and cleaned, so a leading "/" stays inside.
// An entry that cannot be extracted is skipped and listed with its reason, the others are
// still extracted: a name that would land outside `dest_dir` ("<path>: Illegal file path"), a
// symbolic link (it could point anywhere, and later entries would be written through it),
// an encrypted entry, an unknown compression method, damaged data (its partial file is
// removed), something in the way of the entry. A symbolic link already at a file entry's place
// is not followed. Directories get the entry's permission bits plus owner rwx, files the
// entry's permission bits plus owner rw, missing parents 0755.
// The whole archive fails (what was written stays, for the caller to remove) when it cannot be
// opened or read, when it holds more entries than the limit, when its entries would write
// more bytes than the limit (declared sizes are checked first, written bytes as they go),
// and on a write error such as a full disk.
Result<ZipExtraction> ExtractZip(const std::string& zip_path, const std::string& dest_dir,
                                 std::ostream& out = std::cout, const ZipLimits& limits = {});

}  // namespace quelora::util
