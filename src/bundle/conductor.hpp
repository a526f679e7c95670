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
#include "net/request.hpp"
#include "util/retry.hpp"

namespace quelora::bundle {

// What a run needs from outside: the service, and the clock and sleep that tests replace. On
// a terminal, a status line counts the files collected and converted, and a progress line
// shows each upload attempt's transfer.
struct PipelineEnv {
  std::optional<net::Endpoint> Endpoint;  // the service; std::nullopt without configuration
  net::HttpClient* Client = nullptr;      // the shared client when none
  std::string AppToken;                   // the application's token, part of the upload path
  util::ClockFunc Now = util::SystemNow;
  util::SleepFunc Sleep = util::SleepFor;
};

// The service's reply to a bundle upload.
struct ResponseBody {
  std::string Status;
  std::string Message;

  static constexpr std::string_view kJsonName = "ResponseBody";
  static constexpr auto JsonFields() {
    return std::tuple{net::JsonField{"status", &ResponseBody::Status},
                      net::JsonField{"message", &ResponseBody::Message}};
  }
};

// One run; its error (already logged) says the work was not done: nothing collected, no
// bundle made, or the upload failed after its retries (the bundle is kept).
Result<void> ProcessUploadPaths(const std::vector<std::string>& paths, const UploadOption& option,
                                const PipelineEnv& env);

// "QueloraSymbol_" and the local time `t` as 14 digits (year to second).
std::string CollectDirName(std::time_t t);

// "QueloraSymbol&<version>&<build>.zip". The two values come from project files or flags; a
// path separator ("/" or "\"), NUL or other control character in them becomes "_", so the
// name is one plain file name.
std::string BundleName(const std::string& app_version, const std::string& build_id);

// The upload path of the application whose token is `app_token`.
std::string BundlePath(const std::string& app_token);

// Logs a pause or retry of RunWithRetry in the tool's words.
void LogRetryEvent(const util::RetryEvent& event);

}  // namespace quelora::bundle
