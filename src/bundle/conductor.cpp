#include "bundle/conductor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "bundle/collect_dir.hpp"
#include "bundle/entries.hpp"
#include "bundle/pack.hpp"
#include "harmony/layout.hpp"
#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "logger/progress_line.hpp"
#include "net/request.hpp"
#include "net/request_error.hpp"
#include "platform/file.hpp"
#include "platform/interrupt.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"
#include "platform/time.hpp"
#include "service/calls.hpp"
#include "service/endpoints.hpp"
#include "service/hints.hpp"
#include "service/retry.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/str.hpp"

namespace quelora::bundle {
namespace {

constexpr const char* kBaseName = "QueloraSymbol";
constexpr const char* kVersionAndBuildIdHint =
    "pass --app-version <version> and --build-id <id>, or set them in the project's "
    "AppScope/app.json5: app.versionName, and app.appEnvironments: "
    "[{ name: \"quelora_build_id\", value: \"<id>\" }]";

// "[a b c]": the path arguments as one log value.
std::string renderList(const std::vector<std::string>& items) {
  return "[" + util::Join(items, " ") + "]";
}

// The transfer of one upload attempt as a progress line: bytes sent, bytes in all and the
// rate, redrawn at most a few times a second.
class TransferProgress {
 public:
  TransferProgress() : line_(platform::IsTerminal(stderr), std::chrono::milliseconds(200)) {}

  // Null when nothing is shown, so that the request does not count for nothing.
  net::ProgressFunc Callback() {
    if (!line_.Shown()) return nullptr;
    return [this](int64_t sent, int64_t total) { Report(sent, total); };
  }

 private:
  void Report(int64_t sent, int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      start_ = now;
    }
    line_.Update(
        [&] {
          const double seconds = std::chrono::duration<double>(now - start_).count();
          const double mb = 1e6;
          char text[128];
          std::snprintf(text, sizeof text, "uploading: %.1f/%.1f MB, %.1f MB/s", sent / mb,
                        total / mb, seconds > 0 ? sent / mb / seconds : 0.0);
          return std::string(text);
        },
        sent >= total);
  }

  logger::ProgressLine line_;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_;
};

// One upload attempt: the request, then the service's own verdict in "status".
Result<bool> uploadAttempt(const net::FilePart& file,
                           const std::map<std::string, std::string>& fields,
                           const service::Context& service) {
  service::ResponseBody body;
  Result<void> sent;
  {
    TransferProgress progress;  // cleared before the outcome is logged
    sent = service::Upload(service, service::BundlePath(service.AppToken), file, fields,
                           net::DecodeInto(body), progress.Callback());
  }
  if (body.Status != service::kBundleAccepted) {
    const Error cause = sent ? Error("<nil>") : sent.error();
    const Error err = Error::Wrap(
        "status: " + body.Status + ", message: " + body.Message + ", error: " + cause.message(),
        cause);
    logger::Error("fail to upload:", err);
    return Fail(err);
  }
  return true;
}

// One run of the conductor: its steps, in order, and what they leave for the next.
class Run {
 public:
  Run(const std::vector<std::string>& paths, const UploadOption& option,
      const service::Context& service)
      : paths_(paths), option_(option), service_(service) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  // The collection directory goes on every way out, and the output folders this run made
  // when nothing was kept in them.
  ~Run() { CleanUp(); }

  Result<void> Go() {
    if (auto r = PrepareOutput(); !r) return r;
    if (auto r = Plan(); !r) return r;
    if (auto r = Copy(); !r) return r;
    if (auto r = Pack(); !r) return r;
    Result<void> outcome = Upload();
    if (platform::Interrupted()) return Fail(platform::InterruptedError());
    outcome = Report(std::move(outcome));
    RemoveBundleIfAsked();
    return outcome;
  }

 private:
  // The output directory (with the folders this run makes for it) and a fresh collection
  // directory in it, named after the current second. A second run started in the same second
  // with the same output directory must not share the first one's directory (each removes its
  // own at the end), so a name that is taken gets a "_2", "_3", ... suffix; the folder's
  // exclusive creation makes the claim race-free.
  Result<void> PrepareOutput() {
    for (std::string dir = util::CleanPath(option_.Output);
         !dir.empty() && !util::DirExists(dir);) {
      made_.push_back(dir);
      const std::string parent = util::DirName(dir);
      if (parent == dir) break;
      dir = parent;
    }
    auto dir = ClaimCollectDir();
    if (!dir) {
      logger::Error("fail to create output dir, error:", dir.error());
      return Fail(dir.error());
    }
    collect_dir_ = std::move(*dir);
    return {};
  }

  Result<std::string> ClaimCollectDir() {
    if (auto made = util::MakeDirAll(option_.Output, 0777); !made) return Fail(made.error());
    const std::string base = util::JoinPath(option_.Output, CollectDirName(service_.Now()));
    for (int n = 1; n <= 1000; ++n) {
      const std::string dir = n == 1 ? base : base + "_" + std::to_string(n);
      auto made = platform::MakeDir(dir, 0777);
      if (made) return dir;
      if (base::ErrorNumber(made.error()) != EEXIST) return Fail(std::move(made.error()));
    }
    return Fail(base::PathError("mkdir", base, EEXIST));
  }

  // The kinds' folders, and the collector's plan of what goes into them.
  Result<void> Plan() {
    kinds_ = harmony::SelectedKinds(option_);
    if (auto made = MakeKindDirs(collect_dir_, kinds_); !made) {
      logger::Error("fail to init output dir:", made.error());
      return FailPaths(made.error());
    }
    // Counts the files until the bundle is written (on a terminal only).
    progress_.emplace(platform::IsTerminal(stderr));
    auto collected = harmony::Collect(paths_, option_, collect_dir_, &*progress_);
    if (platform::Interrupted()) return Fail(platform::InterruptedError());
    if (!collected) return FailPaths(collected.error());
    plan_ = std::move(*collected);
    // What could not be read goes unsent: the run has not done all its work.
    left_out_ = plan_.LeftOut;
    return {};
  }

  Result<void> Copy() {
    const size_t copied = CopyPlanned(collect_dir_, plan_.Copies, &*progress_, left_out_);
    if (platform::Interrupted()) return Fail(platform::InterruptedError());
    if (copied == 0 && plan_.SharedObjects.empty()) {
      return FailPaths(Error("no files to collect"));
    }
    if (plan_.SharedObjects.empty()) progress_.reset();
    if (plan_.AppVersion.empty() || plan_.BuildId.empty()) {
      logger::Error("version and build-id must be specified, version: ", plan_.AppVersion,
                    ", build-id: ", plan_.BuildId);
      // The first run on a real project usually lands here: say where the two come from.
      logger::Error(kVersionAndBuildIdHint);
      return Fail("version and build-id must be specified");
    }
    return {};
  }

  // The bundle, written under a temporary name beside its place and renamed there only when
  // complete, so that a failed run never leaves a truncated bundle that could be uploaded by
  // hand, and a concurrent run never sees a half-written one.
  Result<void> Pack() {
    bundle_name_ = BundleName(plan_.AppVersion, plan_.BuildId);
    bundle_path_ = util::JoinPath(option_.Output, bundle_name_);
    // BundleName keeps the name one element; this keeps that promise whatever the name becomes.
    if (!util::IsWithin(option_.Output, bundle_path_)) {
      logger::Error("bundle file name leaves the output folder: ", bundle_name_);
      return Fail("bundle file name leaves the output folder");
    }
    Result<void> zipped;
    auto entries = ListEntries(collect_dir_, kinds_, plan_.Copies, plan_.SharedObjects);
    if (!entries) {
      zipped = Fail(std::move(entries.error()));
    } else {
      const std::string partial =
          bundle_path_ + ".partial-" + std::to_string(platform::ProcessId());
      zipped = PackBundle(*entries, option_.DemangleBatchSize, partial,
                          progress_ ? &*progress_ : nullptr, packed_);
      if (zipped) zipped = platform::Rename(partial, bundle_path_);
      if (!zipped) (void)util::RemoveFileIfExists(partial);
    }
    progress_.reset();
    // Said once more at the end, where it is not lost among the collection's lines.
    if (packed_.NoLines > 0) {
      logger::Warn(packed_.NoLines,
                   packed_.NoLines == 1 ? " shared object has" : " shared objects have",
                   " no line information: no symbol file is in the bundle for ",
                   packed_.NoLines == 1 ? "it" : "them");
    }
    if (platform::Interrupted()) return Fail(platform::InterruptedError());
    if (!zipped) {
      logger::Error("fail to create zip, src:", collect_dir_, ",zipFilePath:", bundle_path_,
                    ",error:", zipped.error());
      return Fail(zipped.error());
    }
    logger::Info("bundle file created: ", bundle_path_);
    return {};
  }

  // The bundle sent, tried again after pauses that grow; nothing with --no-upload.
  Result<void> Upload() {
    if (option_.NoUpload) return {};
    net::FilePart file;
    file.Name = bundle_name_;
    file.Path = bundle_path_;
    const std::map<std::string, std::string> fields = {{"buildVersion", plan_.BuildId},
                                                       {"shortVersion", plan_.AppVersion}};
    util::RetryOption retry = util::NewRetryOption();
    retry.Name = "Upload";
    retry.Retries = static_cast<int>(std::clamp<int64_t>(option_.UploadRetries, 0, 1000000));
    // The same judgement as the release calls: no second try of what cannot succeed (a
    // certificate that is not trusted, a name that does not resolve, a refusal of the request),
    // and the wait a busy service asks for.
    const util::JudgeFunc<Error> judge = [this](const Error& error, int) {
      return service::JudgeRequestFailure(error, "the bundle upload", service_.Now);
    };
    auto uploaded = util::RunWithRetry([&](int) { return uploadAttempt(file, fields, service_); },
                                       retry, LogRetryEvent, service_.Sleep, judge);
    if (uploaded) {
      logger::Info("bundle file uploaded");
      return {};
    }
    if (auto hint =
            service::AuthRefusalHint(net::HttpStatusOf(uploaded.error()), service_.Sources)) {
      logger::Error(*hint);
    }
    // The bundle is whole: an interrupted upload leaves it for the next try, even with
    // --remove-output.
    return Fail(uploaded.error());
  }

  // What the run could not put into the bundle makes it fail, once the rest was sent.
  Result<void> Report(Result<void> outcome) {
    left_out_.insert(left_out_.end(), packed_.LeftOut.begin(), packed_.LeftOut.end());
    if (!outcome || left_out_.empty()) return outcome;
    const std::string text = std::to_string(left_out_.size()) +
                             (left_out_.size() == 1 ? " file was" : " files were") +
                             " left out of the bundle";
    logger::Error(text, ": ", util::Join(left_out_, ", "));
    return Fail(text);
  }

  void RemoveBundleIfAsked() {
    if (!option_.RemoveOutput) return;
    if (auto removed = util::RemoveFileIfExists(bundle_path_); !removed) {
      logger::Warn("fail to remove bundle file:", bundle_path_, "error:", removed.error());
    } else {
      logger::Info("bundle file removed successfully");
    }
  }

  void CleanUp() {
    progress_.reset();
    if (!collect_dir_.empty()) {
      if (auto r = util::RemoveDirIfExists(collect_dir_); !r) {
        logger::Warn("fail to remove temp dir:", collect_dir_, "error:", r.error());
      }
    }
    // Innermost first; one that is not empty holds the bundle, and so do those above it.
    for (const std::string& dir : made_) {
      if (!platform::RemoveEmptyDir(dir)) break;
    }
  }

  Result<void> FailPaths(const Error& err) const {
    logger::Error("fail to process paths: ", renderList(paths_), ", error: ", err);
    return Fail(err);
  }

  const std::vector<std::string>& paths_;
  const UploadOption& option_;
  const service::Context& service_;
  std::vector<std::string> made_;  // output folders this run created, innermost first
  std::string collect_dir_;
  std::vector<std::string> kinds_;
  std::optional<harmony::CollectProgress> progress_;
  harmony::Collection plan_;
  std::vector<std::string> left_out_;
  std::string bundle_name_;
  std::string bundle_path_;
  PackReport packed_;
};

}  // namespace

std::string CollectDirName(std::time_t t) {
  const std::tm local = platform::LocalTime(t).tm;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(kBaseName) + "_" + stamp;
}

std::string BundleName(const std::string& app_version, const std::string& build_id) {
  std::string name = std::string(kBaseName) + "&" + app_version + "&" + build_id + ".zip";
  for (char& c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) c = '_';
  }
  return name;
}

void LogRetryEvent(const util::RetryEvent& event) {
  if (event.kind == util::RetryEvent::Kind::Retrying) {
    logger::Debug("task: ", event.Name, ", retry count: ", event.Count);
  } else {
    logger::Warn("task: ", event.Name, " error, retrying after ", event.PauseSeconds, " seconds");
  }
}

Result<void> ProcessUploadPaths(const std::vector<std::string>& paths, const UploadOption& option,
                                const service::Context& service) {
  return Run(paths, option, service).Go();
}

}  // namespace quelora::bundle
