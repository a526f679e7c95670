#pragma once
// Release-file upload: the candidate files of one `release upload` run sent to a release, one
// multipart request per file, up to five files at a time, each with up to five attempts.
//
// Every attempt opens the file again and streams it from disk into the request; connections
// of the HTTP client are kept open and reused by the next file, by any worker.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "net/http_client.hpp"
#include "net/request.hpp"
#include "service/context.hpp"
#include "webbuild/file_for_upload.hpp"

namespace quelora::release {

// What every upload of one command run carries.
struct UploadOptions {
  std::string ReleaseName;
  std::string ProductType;
  std::string AppToken;
  bool Overwrite = true;  // the service may replace a file of the same path and name
};

// The outcome of uploading one candidate.
struct UploadResult {
  std::string Path;    // the candidate's Path
  std::string JsName;  // the candidate's JsName
  bool Success = false;
  std::optional<quelora::Error> Error;  // none on success, else the final failure
  int64_t Code = 0;  // reply code of the last attempt (0 when no reply was decoded)
  // Why a failed file failed, short enough for a table cell: the network error, the service's
  // refusal or message, or why it was not sent; "" on success.
  std::string Reason = {};
};

inline constexpr int kUploadAttempts = 5;
// Uploads under way at once.
inline constexpr size_t kUploadWorkers = 5;
// Failed attempts in a row, over all files, that never got a reply from the service after
// which the run starts no further upload.
inline constexpr int kStopAfterUnreachable = 10;
struct UploadOutcome {
  std::vector<UploadResult> Results;    // one per candidate, in the order the uploads finished
  std::optional<quelora::Error> Error;  // the Error of the last result received that has one
};

// Uploads every candidate on up to five worker threads; after a 429 or 503 reply only one
// attempt is under way at a time until an upload is accepted. When kStopAfterUnreachable
// attempts in a row have failed without a reply, no upload starts any more: the files not
// yet sent are failed results with the reason. After an interrupt
// (platform::Interrupted) no upload or attempt starts and the one under way ends, so Results
// may hold fewer entries than there were candidates. With no candidates it prints
// "Cannot find files to upload." and starts nothing.
//
// Each candidate gets up to five attempts, each announced on `out` by the progress line
// "[retry ]uploading file: <Path>", with waits of 1, 2, 3 and 4 seconds between them (or what
// a 429 or 503 reply's Retry-After asks, at most 60 s, said at Info level); each failed
// attempt is logged at Debug level. Accepted codes: 200 and 1003. Not tried again: a 4xx
// reply other than 408 and 429 (a 413 says the file is too large), and network failures that
// trying again cannot mend (net::IsLasting).
UploadOutcome Upload(const UploadOptions& options,
                     const std::vector<webbuild::FileForUpload>& candidates,
                     const service::Context& context, std::ostream& out);

// One attempt: opens the candidate, streams it as the form's file part and sends the form to
// the release-file endpoint; `reply` receives the decoded reply.
Result<void> doUpload(const UploadOptions& options, const webbuild::FileForUpload& candidate,
                      net::ResponseData& reply, const service::Context& context);

// The form of one attempt, parts in the order the service expects: "file" (the candidate's
// bytes, under its Name), "releaseName", "productType", "appToken", "overwrite",
// "jsName", "filePath", "size". A new random boundary unless one is given.
Result<std::unique_ptr<net::BodySource>> ReleaseFileForm(const UploadOptions& options,
                                                         const webbuild::FileForUpload& candidate,
                                                         std::unique_ptr<std::istream> file,
                                                         std::string& content_type,
                                                         std::string boundary = "");

}  // namespace quelora::release
