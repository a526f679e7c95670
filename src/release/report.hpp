#pragma once
// The report of a release-file upload: the file list, the messages by reply code and the
// result table, and the --ext list as typed.

#include <ostream>
#include <string>
#include <vector>

#include "release/candidates.hpp"
#include "release/file_for_upload.hpp"
#include "release/send.hpp"

namespace quelora::release {

// "Files to upload:", each candidate's Path on its own line, then an empty line.
void printFilesToUpload(const std::vector<FileForUpload>& files, std::ostream& out);

// "Upload Result:" and the result table (FILEPATH, STATUS, MESSAGE, MAPPING JS FILE), one row
// per result in the given order; the table has only its header when there are no results.
void printUploadResults(const std::vector<UploadResult>& results, std::ostream& out);

// The MESSAGE cell for a reply code: "uploaded.", "file already existed.", "file server
// error." or "code: <n>".
std::string uploadMessage(int64_t code);

// A whole `release upload` run: "Analyzing files...", the candidates of `paths`, the list of
// files, "Begin uploading...", the uploads and the result table, all on context.out (walk
// errors on context.err). Fails only when the walk of the last path failed, before anything is
// uploaded; upload failures show in the table. The extraction directories of mini-program
// ZIPs are removed on every way out.
Result<void> UploadPaths(const UploadOptions& options, const CandidateSettings& settings,
                         const std::vector<std::string>& paths, const UploadContext& context);

// --ext split at every ",", empty entries and white space kept; empty when `ext` is.
std::vector<std::string> splitExtensions(const std::string& ext);


}  // namespace quelora::release
