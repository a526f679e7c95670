#pragma once
// The conductor of one `upload` run, in named steps: prepare the output (a fresh collection
// directory inside the output directory), plan (the collector, harmony, says what goes into
// the bundle), copy (the planned files into the collection directory), pack (the bundle ZIP
// beside it, each shared object converted straight into its entry), upload (with retries),
// report (what was left out) and clean up (the collection directory goes on every way out).
// Everything is reported through the log; the command learns only whether the work was done.
//
// After an interrupt (platform::Interrupted) the run stops at the next step and removes what
// it made so far; a finished bundle whose upload was under way is kept.

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "bundle/upload_option.hpp"
#include "service/context.hpp"
#include "util/retry.hpp"

namespace quelora::bundle {

// One run; its error (already logged) says the work was not done: nothing collected, no
// bundle made, or the upload failed after its retries (the bundle is kept). The service, the
// clock and the sleep come from `service`. On a terminal, a status line counts the files
// collected and converted, and a progress line shows each upload attempt's transfer.
Result<void> ProcessUploadPaths(const std::vector<std::string>& paths, const UploadOption& option,
                                const service::Context& service);

// "QueloraSymbol_" and the local time `t` as 14 digits (year to second).
std::string CollectDirName(std::time_t t);

// "QueloraSymbol&<version>&<build>.zip". The two values come from project files or flags; a
// path separator ("/" or "\"), NUL or other control character in them becomes "_", so the
// name is one plain file name.
std::string BundleName(const std::string& app_version, const std::string& build_id);

// Logs a pause or retry of RunWithRetry in the tool's words.
void LogRetryEvent(const util::RetryEvent& event);

}  // namespace quelora::bundle
