#include "release/send.hpp"

#include <any>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <utility>

#include "logger/logger.hpp"
#include "net/multipart.hpp"
#include "net/network_error.hpp"
#include "net/request_error.hpp"
#include "platform/interrupt.hpp"
#include "service/calls.hpp"
#include "service/endpoints.hpp"
#include "service/retry.hpp"
#include "util/file.hpp"
#include "util/retry.hpp"
#include "util/shown_text.hpp"
#include "util/task_pool.hpp"

namespace quelora::release {
namespace {

// Progress lines of different workers come out whole, in the order they are written, and at
// once (also when standard output is a pipe, as in a build log).
std::mutex& outputLock() {
  static std::mutex mu;
  return mu;
}

void printLine(std::ostream& out, const std::string& line) {
  std::lock_guard lock(outputLock());
  out << util::ShownText(line, out) << std::flush;
}

}  // namespace

Result<std::unique_ptr<net::BodySource>> ReleaseFileForm(const UploadOptions& options,
                                                         const webbuild::FileForUpload& candidate,
                                                         std::unique_ptr<std::istream> file,
                                                         std::string& content_type,
                                                         std::string boundary) {
  net::MultipartWriter form(boundary.empty() ? net::RandomBoundary() : std::move(boundary));
  Result<int64_t> size = form.AddFile("file", candidate.Name, std::move(file), candidate.Path);
  if (!size) return std::unexpected(std::move(size.error()));
  form.AddField("releaseName", options.ReleaseName);
  form.AddField("productType", options.ProductType);
  form.AddField("appToken", options.AppToken);
  form.AddField("overwrite", options.Overwrite ? "true" : "false");
  form.AddField("jsName", candidate.JsName);
  form.AddField("filePath", candidate.Path);
  // The bytes the part sends, measured as it was added; the walk's figure may be a link's own
  // length, or stale.
  form.AddField("size", std::to_string(*size));
  content_type = form.ContentType();
  return form.FinishBody();
}

Result<void> doUpload(const UploadOptions& options, const webbuild::FileForUpload& candidate,
                      net::ResponseData& reply, const service::Context& context) {
  Result<std::unique_ptr<std::istream>> file =
      candidate.Open ? candidate.Open() : util::OpenFileForReading(candidate.Path);
  if (!file) return Fail(std::move(file.error()));
  std::string content_type;
  Result<std::unique_ptr<net::BodySource>> body =
      ReleaseFileForm(options, candidate, std::move(*file), content_type);
  if (!body) return Fail(std::move(body.error()));
  const net::Headers headers = {{"Content-Type", content_type}};
  return service::Send(context, "POST", service::kReleaseUploadPath, headers, **body,
                       net::DecodeInto(reply));
}

namespace {

// What one attempt ended with, as far as the run's pace is concerned.
enum class Attempt { Accepted, Answered, SlowDown, Unreachable, Local };

Attempt classify(const Result<void>& sent, bool accepted, const quelora::Error* error) {
  if (accepted) return Attempt::Accepted;
  if (sent) return Attempt::Answered;  // a reply with a code that is not accepted
  const int status = net::HttpStatusOf(*error);
  if (status == 429 || status == 503) return Attempt::SlowDown;
  if (status != 0) return Attempt::Answered;
  if (net::NetworkErrorOf(*error) != nullptr) return Attempt::Unreachable;
  return Attempt::Local;  // the file could not be read; nothing was learnt of the service
}

// The pace of one run, shared by its workers: after the service asked for less (429, 503),
// one attempt at a time until an upload is accepted; after kStopAfterUnreachable attempts in a
// row without a reply, no attempt at all.
class UploadPace {
 public:
  // Waits until an attempt may start; false when the run has stopped or is interrupted.
  bool Begin() {
    std::unique_lock lock(mu_);
    while (!stopped_ && slow_ && in_flight_ > 0 && !platform::Interrupted()) {
      changed_.wait_for(lock, std::chrono::milliseconds(200));
    }
    if (stopped_ || platform::Interrupted()) return false;
    ++in_flight_;
    return true;
  }

  void End(Attempt attempt, const quelora::Error* error) {
    {
      std::lock_guard lock(mu_);
      --in_flight_;
      if (attempt == Attempt::Unreachable) {
        if (++unreachable_ >= kStopAfterUnreachable && !stopped_) {
          const net::NetworkError* e = net::NetworkErrorOf(*error);
          stopped_ = e->Reason;
          logger::Error(kStopAfterUnreachable,
                        " attempts in a row could not reach the service; no further upload is "
                        "started. The last: ",
                        *error);
        }
      } else if (attempt != Attempt::Local) {
        unreachable_ = 0;
        if (attempt == Attempt::SlowDown && !slow_) {
          slow_ = true;
          logger::Info(
              "the service asks for fewer requests: one upload at a time until one is "
              "accepted");
        }
        if (attempt == Attempt::Accepted) slow_ = false;
      }
    }
    changed_.notify_all();
  }

  std::optional<std::string> Stopped() {
    std::lock_guard lock(mu_);
    return stopped_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int in_flight_ = 0;
  int unreachable_ = 0;
  bool slow_ = false;
  std::optional<std::string> stopped_;
};

// The table's words for a failed file.
std::string failureReason(const webbuild::FileForUpload& candidate, const quelora::Error* error,
                          const net::ResponseData& reply) {
  if (error == nullptr) {
    // The service answered with a code it does not accept; its message says why, unless the
    // code has words of its own.
    if (reply.Code == service::kCodeFileServerError) return "file server error.";
    std::string text = "code: " + std::to_string(reply.Code);
    if (!reply.Msg.empty()) text += " (" + reply.Msg + ")";
    return text;
  }
  if (const net::NetworkError* e = net::NetworkErrorOf(*error)) return e->Reason;
  const int status = net::HttpStatusOf(*error);
  if (status == 413) {
    return "the service refused the file as too large (" + std::to_string(candidate.Size) +
           " bytes)";
  }
  if (status != 0) return "statusCode: " + std::to_string(status);
  return error->message();
}

UploadResult uploadWithPace(const UploadOptions& options, webbuild::FileForUpload candidate,
                            const service::Context& context, std::ostream& out, UploadPace& pace) {
  UploadResult result;
  result.Path = candidate.Path;
  result.JsName = candidate.JsName;
  std::optional<quelora::Error> last_error;
  net::ResponseData last_reply;
  bool sent_any = false;
  util::RetryOption retry;
  retry.Name = candidate.Path;
  retry.Retries = kUploadAttempts - 1;
  retry.Schedule = [](int attempt) { return int64_t{attempt} + 1; };
  const std::string what = "the upload of " + candidate.Path;
  const Result<void> done = util::RunWithRetry(
      [&](int attempt) -> Result<void> {
        if (!pace.Begin()) return Fail("not sent");
        sent_any = true;
        printLine(out, std::string(attempt > 1 ? "retry " : "") +
                           "uploading file: " + candidate.Path + "\n");
        net::ResponseData reply;
        Result<void> sent = doUpload(options, candidate, reply, context);
        result.Code = reply.Code;
        last_reply = reply;
        const bool accepted = sent && (reply.Code == service::kCodeUploaded ||
                                       reply.Code == service::kCodeFileExisted);
        pace.End(classify(sent, accepted, sent ? nullptr : &sent.error()),
                 sent ? nullptr : &sent.error());
        if (accepted) return {};
        if (sent) {
          last_error.reset();
          logger::Debug("upload attempt ", attempt, " of ", candidate.Path,
                        " refused, code: ", reply.Code);
          return Fail("refused");
        }
        last_error = sent.error();
        logger::Debug("upload attempt ", attempt, " of ", candidate.Path, " failed: ", *last_error);
        return sent;
      },
      retry, nullptr, context.Sleep,
      util::JudgeFunc<quelora::Error>([&](const quelora::Error&, int) -> util::RetryVerdict {
        if (pace.Stopped()) return {false, std::nullopt};
        if (!last_error) return {};
        return service::JudgeRequestFailure(*last_error, what, context.Now);
      }));
  result.Success = done.has_value();
  if (result.Success) return result;
  if (!sent_any) {
    const std::string why = pace.Stopped().value_or("interrupted");
    result.Reason = "not sent: " + why;
    result.Error = net::NewRequestError(net::kRequestErrorRequest,
                                        "Fail to upload " + candidate.Name + ", not sent: " + why);
    return result;
  }
  result.Reason = failureReason(candidate, last_error ? &*last_error : nullptr, last_reply);
  // The last attempt's HTTP status stays readable, for the hint of a refused token.
  net::RequestError failed{net::kRequestErrorRequest,
                           "Fail to upload " + candidate.Name +
                               ", exceed max retry times, error: " +
                               (last_error ? last_error->message() : std::string("<nil>")),
                           last_error ? net::HttpStatusOf(*last_error) : 0};
  std::string text = failed.Error();
  result.Error = quelora::Error(std::move(text), std::any(std::move(failed)));
  return result;
}

}  // namespace

UploadOutcome Upload(const UploadOptions& options,
                     const std::vector<webbuild::FileForUpload>& candidates,
                     const service::Context& context, std::ostream& out) {
  UploadOutcome outcome;
  if (candidates.empty()) {
    printLine(out, "Cannot find files to upload.\n");
    return outcome;
  }
  // Uploads wait on the network, not the processors: up to five at once whatever the cores.
  util::ReserveThreads(kUploadWorkers);
  // Each candidate goes to exactly one worker as a copy,
  // and the results come back in the order the uploads finished.
  UploadPace pace;
  util::TaskPool<webbuild::FileForUpload, UploadResult> pool(
      [&](webbuild::FileForUpload candidate) {
        return uploadWithPace(options, std::move(candidate), context, out, pace);
      });
  for (const webbuild::FileForUpload& c : candidates) pool.AddJob(c);
  outcome.Results = pool.Run();
  for (const UploadResult& r : outcome.Results) {
    if (r.Error) outcome.Error = r.Error;
  }
  return outcome;
}

}  // namespace quelora::release
