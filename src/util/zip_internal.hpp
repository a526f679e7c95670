#pragma once
// CreateZip with explicit writer options, for tests and the benchmark.

#include <string>

#include "base/error.hpp"
#include "util/create_zip.hpp"
#include "util/zip_writer.hpp"

namespace quelora::util {

Result<void> CreateZipWithOptions(const std::string& src_dir, const std::string& zip_path,
                                  const ZipWriterOptions& options);

}  // namespace quelora::util
