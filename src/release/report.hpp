#pragma once
// The report of a release-file upload: the file list, the messages by reply code and the
// result table, and the --ext list as typed.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "release/send.hpp"
#include "service/context.hpp"
#include "webbuild/candidates.hpp"
#include "webbuild/file_for_upload.hpp"

namespace quelora::release {

// "Files to upload:", each candidate's Path on its own line, then an empty line.
void printFilesToUpload(const std::vector<webbuild::FileForUpload>& files, std::ostream& out);

// "Upload Result:" and the result table (FILEPATH, STATUS, MESSAGE, MAPPING JS FILE), one row
// per result in the given order; the table has only its header when there are no results.
void printUploadResults(const std::vector<UploadResult>& results, std::ostream& out);

// The MESSAGE cell for a reply code: "uploaded.", "file already existed.", "file server
// error." or "code: <n>".
std::string UploadMessage(int64_t code);
// The message of a result: UploadMessage of its code on success, else why it failed (the
// code's message when no reason is known).
std::string ResultMessage(const UploadResult& result);

// A dry run: "Files to upload:" and the table of what would be sent (FILEPATH, SIZE, MAPPING
// JS FILE), one row per candidate in order.
void PrintDryRun(const std::vector<webbuild::FileForUpload>& files, std::ostream& out);
// "Dry run: <n> files, <bytes> bytes, <m> unpaired source maps. Nothing was sent." A source
// map is unpaired when it has no JavaScript file.
void PrintDryRunSummary(const std::vector<webbuild::FileForUpload>& files, std::ostream& out);

// JSON lists, one object per file with the keys path, size, jsName, success, code, message
// (and error for a failure that has one). Of a dry run: in candidate order, success and code
// null. Of an upload: in candidate order, each candidate with its result.
std::string DryRunJson(const std::vector<webbuild::FileForUpload>& files);
std::string UploadResultsJson(const std::vector<webbuild::FileForUpload>& files,
                              const std::vector<UploadResult>& results);

// --ext split at every ",", empty entries and white space kept; empty when `ext` is.
std::vector<std::string> SplitExtensions(const std::string& ext);

// Why a run found nothing to upload: the paths it looked in and what it looked for (the
// extensions, source maps, or any file), and for extensions without their leading dot the
// --ext value that has them.
std::string NothingFoundMessage(const std::vector<std::string>& paths,
                                const webbuild::CandidateSettings& settings);

// What a run that uploaded files left undone: "<n> of <m> files were not uploaded", then,
// when the service refused a token (HTTP 401 or 403), that hint on a line of its own; nothing
// when every file went up.
std::optional<std::string> FailedUploadsMessage(const std::vector<UploadResult>& results,
                                                const service::CredentialSources& sources);

// Both texts on lines of their own, or the one there is.
std::optional<std::string> JoinShortfalls(std::optional<std::string> first,
                                          std::optional<std::string> second);

}  // namespace quelora::release
