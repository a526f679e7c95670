#pragma once
// The collection with every shared object converted into its symbol file at once
// (symbols::ConvertToFile), then packed as it stands: what the upload's bundle, whose objects are
// converted while it is written, must equal.

#include <string>
#include <vector>

#include "bundle/collect_dir.hpp"
#include "harmony/collect.hpp"
#include "harmony/layout.hpp"
#include "support/create_zip.hpp"
#include "symbols/convert.hpp"
#include "util/path.hpp"

namespace quelora::testsupport {

// harmony::Collect's plan carried out in `dir` as the upload does: the kinds' sub-directories
// made, the planned files copied; the shared objects are left for the caller.
inline Result<harmony::Collection> CollectInto(const std::vector<std::string>& paths,
                                               const harmony::CollectOption& option,
                                               const std::string& dir) {
  if (auto made = bundle::MakeKindDirs(dir, harmony::SelectedKinds(option)); !made) {
    return Fail(made.error());
  }
  auto collected = harmony::Collect(paths, option, dir, nullptr);
  if (!collected) return collected;
  (void)bundle::CopyPlanned(dir, collected->Copies, nullptr, collected->LeftOut);
  return collected;
}

// CollectInto, then each listed object converted into its symbol file in `dir`.
inline Result<harmony::Collection> CollectAndConvert(const std::vector<std::string>& paths,
                                                     const harmony::CollectOption& option,
                                                     const std::string& dir,
                                                     int64_t demangle_batch_size = 0) {
  auto collected = CollectInto(paths, option, dir);
  if (!collected) return collected;
  for (const harmony::SharedObject& so : collected->SharedObjects) {
    (void)symbols::ConvertToFile(symbols::ElfParseOption{
        so.FilePath, so.Arch, so.Entry.PathBelow(dir), demangle_batch_size});
  }
  return collected;
}

// The reference bundle of `paths` at `zip`, collected in `dir`.
inline Result<void> ReferenceBundle(const std::vector<std::string>& paths,
                                    const harmony::CollectOption& option, const std::string& dir,
                                    const std::string& zip, int64_t demangle_batch_size = 0) {
  auto collected = CollectAndConvert(paths, option, dir, demangle_batch_size);
  if (!collected) return Fail(collected.error());
  return CreateZip(dir, zip);
}

}  // namespace quelora::testsupport
