#pragma once
// Unpacking of ZIP archives (mini-program packages) into a directory.

#include <iostream>
#include <ostream>
#include <string>

#include "base/error.hpp"

namespace quelora::util {

// Extracts every entry of `zipPath`, in central-directory order, below `destDir` (created
// with missing parents, 0755). Progress lines go to `out`:
//   Extraction of <zip> started!
//   Extracting file: <entry name>        (one per entry)
//   Extraction of <zip> finished!        (only on success)
// Entry names are joined to `destDir` textually and cleaned, so a leading "/" stays inside.
// A name that would land outside `destDir` (compared cleaned, so "." and "" mean the working
// directory), and a symbolic-link entry, stop the extraction with "<path>: Illegal file path".
// A directory that cannot be created stops it with "mkdir <dir>: <reason>", and a symbolic
// link already at a file entry's place is not followed. Directories get the entry's permission bits
// plus owner rwx, files the entry's permission bits plus owner rw, missing parents 0755. The first
// error stops the extraction; what was written so far stays on disk.
Result<void> ExtractZip(const std::string& zipPath, const std::string& destDir,
                        std::ostream& out = std::cout);

}  // namespace quelora::util
