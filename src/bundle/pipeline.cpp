#include "bundle/pipeline.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "bundle/collect_dir.hpp"
#include "bundle/pack.hpp"
#include "config/environment.hpp"
#include "harmony/layout.hpp"
#include "harmony/progress.hpp"
#include "logger/logger.hpp"
#include "logger/progress_line.hpp"
#include "net/request_error.hpp"
#include "net/url_escape.hpp"
#include "platform/interrupt.hpp"
#include "platform/terminal.hpp"
#include "release/send.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "util/str.hpp"

namespace quelora::bundle {
namespace {

constexpr const char* kBaseName = "QueloraSymbol";

// "[a b c]": the path arguments as one log value.
std::string renderList(const std::vector<std::string>& items) {
  return "[" + util::Join(items, " ") + "]";
}

// Creates the collection directory named after the current second inside `output`. A
// second run started in the same second with the same output directory must not share the
// first one's directory (each removes its own at the end), so a name that is taken gets a
// "_2", "_3", ... suffix; mkdir's exclusive create makes the claim race-free.
Result<std::string> createCollectDir(const std::string& output, std::time_t now) {
  if (auto made = util::MakeDirAll(output, 0777); !made) return Fail(made.error());
  const std::string base = util::JoinPath(output, genTempCollectDirName(now));
  for (int n = 1; n <= 1000; ++n) {
    const std::string dir = n == 1 ? base : base + "_" + std::to_string(n);
    if (::mkdir(dir.c_str(), 0777) == 0) return dir;
    if (errno != EEXIST) return Fail(base::PathError("mkdir", dir, errno));
  }
  return Fail(base::PathError("mkdir", base, EEXIST));
}

void removeTempCollectionDir(const std::string& path) {
  if (auto r = util::RemoveDirIfExists(path); !r) {
    logger::Warn("fail to remove temp dir:", path, "error:", r.error());
  }
}

// Removes the collection directory when the run leaves, whichever way it leaves, and then
// the directories `made` (those this run created for the output, innermost first) that are
// left empty.
class CollectDirGuard {
 public:
  CollectDirGuard(std::string path, std::vector<std::string> made)
      : path_(std::move(path)), made_(std::move(made)) {}
  ~CollectDirGuard() {
    if (!path_.empty()) removeTempCollectionDir(path_);
    for (const std::string& dir : made_) {
      if (::rmdir(dir.c_str()) != 0) break;  // not empty: it holds the bundle
    }
  }
  CollectDirGuard(const CollectDirGuard&) = delete;
  CollectDirGuard& operator=(const CollectDirGuard&) = delete;

 private:
  std::string path_;
  std::vector<std::string> made_;
};

// Packs the collection directory into the bundle. The archive is written under a temporary
// name beside the bundle and renamed into place only when complete, so that a failed run
// never leaves a truncated bundle that could be uploaded by hand, and a concurrent run never
// sees a half-written one.
Result<void> createBundle(const std::string& collect_dir, const harmony::Collection& collection,
                          int64_t demangle_batch_size, const std::string& bundle_path,
                          harmony::CollectProgress* progress, PackReport& report) {
  const std::string partial = bundle_path + ".partial-" + std::to_string(::getpid());
  auto zipped = PackBundle(collect_dir, collection.SharedObjects, demangle_batch_size, partial,
                           progress, report);
  if (zipped && std::rename(partial.c_str(), bundle_path.c_str()) != 0) {
    zipped = Fail(base::PathError("rename", partial, errno));
  }
  if (!zipped) (void)util::RemoveFileIfExists(partial);
  return zipped;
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
                           const PipelineEnv& env) {
  ResponseBody body;
  net::HttpClient& client = env.Client != nullptr ? *env.Client : net::SharedClient();
  Result<void> sent;
  {
    TransferProgress progress;  // cleared before the outcome is logged
    sent = net::UploadRequest(client, env.Endpoint, BundlePath(env.AppToken), file, fields,
                              net::DecodeInto(body), progress.Callback());
  }
  if (body.Status != "SUCCESS") {
    const Error cause = sent ? Error("<nil>") : sent.error();
    const Error err = Error::Wrap(
        "status: " + body.Status + ", message: " + body.Message + ", error: " + cause.message(),
        cause);
    logger::Error("fail to upload:", err);
    return Fail(err);
  }
  return true;
}

}  // namespace

std::string genTempCollectDirName(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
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

std::string BundlePath(const std::string& app_token) {
  return "/app-api/symbol/appkey/" + net::PathEscape(app_token);
}

void LogRetryEvent(const util::RetryEvent& event) {
  if (event.kind == util::RetryEvent::Kind::Retrying) {
    logger::Debug("task: ", event.Name, ", retry count: ", event.Count);
  } else {
    logger::Warn("task: ", event.Name, " error, retrying after ", event.PauseSeconds, " seconds");
  }
}

Result<void> ProcessUploadPaths(const std::vector<std::string>& paths, const UploadOption& option,
                                const PipelineEnv& env) {
  const std::string output = option.Output;
  // Output directories this run creates and leaves empty (nothing collected, no bundle kept)
  // go again with the collection directory.
  std::vector<std::string> made;
  for (std::string dir = util::CleanPath(output); !dir.empty() && !util::DirExists(dir);) {
    made.push_back(dir);
    const std::string parent = util::DirName(dir);
    if (parent == dir) break;
    dir = parent;
  }
  auto collect_dir = createCollectDir(output, env.Now());
  if (!collect_dir) {
    logger::Error("fail to create output dir, error:", collect_dir.error());
    return Fail(collect_dir.error());
  }
  const CollectDirGuard guard(*collect_dir, std::move(made));

  auto fail_paths = [&paths](const Error& err) {
    logger::Error("fail to process paths: ", renderList(paths), ", error: ", err);
    return Fail(err);
  };
  if (auto made = MakeKindDirs(*collect_dir, harmony::SelectedKinds(option)); !made) {
    logger::Error("fail to init output dir:", made.error());
    return fail_paths(made.error());
  }
  // Counts the files until the bundle is written (on a terminal only).
  std::optional<harmony::CollectProgress> progress(platform::IsTerminal(stderr));
  auto collected = harmony::Collect(paths, option, *collect_dir, &*progress);
  if (platform::Interrupted()) return Fail("interrupted");
  if (!collected) return fail_paths(collected.error());
  // What could not be read goes unsent: the run has not done all its work.
  std::vector<std::string> left_out = collected->LeftOut;
  const size_t copied = CopyPlanned(*collect_dir, collected->Copies, &*progress, left_out);
  if (platform::Interrupted()) return Fail("interrupted");
  if (copied == 0 && collected->SharedObjects.empty()) {
    return fail_paths(Error("no files to collect"));
  }
  if (collected->SharedObjects.empty()) progress.reset();
  const std::string& app_version = collected->AppVersion;
  const std::string& build_id = collected->BuildId;
  if (app_version.empty() || build_id.empty()) {
    logger::Error("version and build-id must be specified, version: ", app_version,
                  ", build-id: ", build_id);
    return Fail("version and build-id must be specified");
  }

  const std::string bundle_name = BundleName(app_version, build_id);
  const std::string bundle_path = util::JoinPath(output, bundle_name);
  // BundleName keeps the name one element; this keeps that promise whatever the name becomes.
  if (!util::IsWithin(output, bundle_path)) {
    logger::Error("bundle file name leaves the output folder: ", bundle_name);
    return Fail("bundle file name leaves the output folder");
  }
  // An unfinished bundle is removed by createBundle; a finished one is a result and stays.
  PackReport packed;
  auto zipped = createBundle(*collect_dir, *collected, option.DemangleBatchSize, bundle_path,
                             progress ? &*progress : nullptr, packed);
  progress.reset();
  // Said once more at the end, where it is not lost among the collection's lines.
  if (packed.NoLines > 0) {
    logger::Warn(packed.NoLines,
                 packed.NoLines == 1 ? " shared object has" : " shared objects have",
                 " no line information: no symbol file is in the bundle for ",
                 packed.NoLines == 1 ? "it" : "them");
  }
  if (platform::Interrupted()) return Fail("interrupted");
  if (!zipped) {
    logger::Error("fail to create zip, src:", *collect_dir, ",zipFilePath:", bundle_path,
                  ",error:", zipped.error());
    return Fail(zipped.error());
  }
  logger::Info("bundle file created: ", bundle_path);

  Result<void> outcome;
  if (!option.NoUpload) {
    net::FilePart file;
    file.Name = bundle_name;
    file.Path = bundle_path;
    const std::map<std::string, std::string> fields = {{"buildVersion", build_id},
                                                       {"shortVersion", app_version}};
    util::RetryOption retry = util::NewRetryOption();
    retry.Name = "Upload";
    retry.Retries = static_cast<int>(std::clamp<int64_t>(option.UploadRetries, 0, 1000000));
    // The same judgement as the release calls: no second try of what cannot succeed (a
    // certificate that is not trusted, a name that does not resolve, a refusal of the request),
    // and the wait a busy service asks for.
    const util::JudgeFunc<Error> judge = [&env](const Error& error, int) {
      return release::JudgeRequestFailure(error, "the bundle upload", env.Now);
    };
    auto uploaded = util::RunWithRetry([&](int) { return uploadAttempt(file, fields, env); }, retry,
                                       LogRetryEvent, env.Sleep, judge);
    if (uploaded) {
      logger::Info("bundle file uploaded");
    } else {
      if (auto hint = config::AuthRefusalHint(net::HttpStatusOf(uploaded.error()))) {
        logger::Error(*hint);
      }
      outcome = Fail(uploaded.error());
    }
    // The bundle is whole: an interrupted upload leaves it for the next try, even with
    // --remove-output.
    if (platform::Interrupted()) return Fail("interrupted");
  }

  left_out.insert(left_out.end(), packed.LeftOut.begin(), packed.LeftOut.end());
  if (outcome && !left_out.empty()) {
    const std::string list = util::Join(left_out, ", ");
    const std::string text = std::to_string(left_out.size()) +
                             (left_out.size() == 1 ? " file was" : " files were") +
                             " left out of the bundle";
    logger::Error(text, ": ", list);
    outcome = Fail(text);
  }

  if (option.RemoveOutput) {
    if (auto removed = util::RemoveFileIfExists(bundle_path); !removed) {
      logger::Warn("fail to remove bundle file:", bundle_path, "error:", removed.error());
    } else {
      logger::Info("bundle file removed successfully");
    }
  }
  return outcome;
}

}  // namespace quelora::bundle
