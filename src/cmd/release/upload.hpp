#pragma once
// `release upload`: its report and what it uses to reach the service.

#include <chrono>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "api/file_for_upload.hpp"
#include "api/http_client.hpp"
#include "api/upload.hpp"

namespace quelora::cmd::release {

// "Files to upload:", each candidate's Path on its own line, then an empty line.
void printFilesToUpload(const std::vector<api::FileForUpload>& files, std::ostream& out);

// "Upload Result:" and the result table (FILEPATH, STATUS, MESSAGE, MAPPING JS FILE), one row
// per result in the given order; the table has only its header when there are no results.
void printUploadResults(const std::vector<api::UploadResult>& results, std::ostream& out);

// The MESSAGE cell for a reply code: "uploaded.", "file already existed.", "file server
// error." or "code: <n>".
std::string uploadMessage(int64_t code);

// --ext split at every ",", empty entries and white space kept; empty when `ext` is.
std::vector<std::string> splitExtensions(const std::string& ext);


}  // namespace quelora::cmd::release
