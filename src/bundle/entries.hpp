#pragma once
// The entries of the bundle, listed in memory from the collection's plan: the kinds' folders,
// the files copied into the collection directory and the symbol file of every shared object,
// in the order the archive holds them.

#include <string>
#include <vector>

#include "base/error.hpp"
#include "harmony/collect.hpp"
#include "platform/file.hpp"
#include "util/entry_name.hpp"

namespace quelora::bundle {

struct BundleEntry {
  enum class Kind {
    Folder,      // a kind's folder
    File,        // a file copied into the collection directory
    SymbolFile,  // the symbol file of `Object`, converted straight into the entry
  };
  Kind kind = Kind::File;
  util::EntryName Name;
  // The folder or the copied file in the collection directory; the object for a symbol file.
  std::string Path;
  // The status of the folder or file; for a symbol file the permission bits and time it gets.
  platform::FileInfo Info;
  harmony::SharedObject Object;  // for a symbol file
};

// The entries of the bundle of the collection directory `dir`: each of `kinds` (whose folders
// are there) with, after it, its entries in name order: the files of `copies` that are in `dir`
// and the symbol files of `objects`. Of two with one name the later in `copies` or `objects`
// counts (a replaced symbol file is said at debug level, as a replaced copy is). A kind's
// folder that cannot be read is an error.
Result<std::vector<BundleEntry>> ListEntries(const std::string& dir,
                                             const std::vector<std::string>& kinds,
                                             const std::vector<harmony::FileCopy>& copies,
                                             const std::vector<harmony::SharedObject>& objects);

}  // namespace quelora::bundle
