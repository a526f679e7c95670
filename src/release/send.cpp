#include "release/send.hpp"

#include <any>

#include <iostream>
#include <mutex>
#include <utility>

#include "logger/logger.hpp"
#include "net/multipart.hpp"
#include "net/request_error.hpp"
#include "util/file.hpp"
#include "platform/interrupt.hpp"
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

void printLine(const UploadContext& context, const std::string& line) {
  std::ostream& out = context.out != nullptr ? *context.out : std::cout;
  std::lock_guard lock(outputLock());
  out << util::ShownText(line, out) << std::flush;
}

}  // namespace

Result<std::unique_ptr<net::BodySource>> releaseFileForm(const UploadOptions& options,
                                                    const FileForUpload& candidate,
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

Result<void> doUpload(const UploadOptions& options, const FileForUpload& candidate,
                      net::ResponseData& reply, const UploadContext& context) {
  Result<std::unique_ptr<std::istream>> file =
      candidate.Open ? candidate.Open() : util::OpenFileForReading(candidate.Path);
  if (!file) return Fail(std::move(file.error()));
  std::string content_type;
  Result<std::unique_ptr<net::BodySource>> body =
      releaseFileForm(options, candidate, std::move(*file), content_type);
  if (!body) return Fail(std::move(body.error()));
  const net::Headers headers = {{"Content-Type", content_type}};
  net::HttpClient& client = context.client != nullptr ? *context.client : net::SharedClient();
  return net::doRequest(client, context.endpoint, "POST", kReleaseUploadPath, headers, **body,
                   net::DecodeInto(reply));
}

UploadResult uploadFile(const UploadOptions& options, FileForUpload candidate,
                        const UploadContext& context) {
  UploadResult result;
  result.Path = candidate.Path;
  result.JsName = candidate.JsName;
  std::optional<quelora::Error> last_error;
  util::RetryOption retry;
  retry.Name = candidate.Path;
  retry.Retries = kUploadAttempts - 1;
  retry.Schedule = [](int attempt) { return int64_t{attempt} + 1; };
  const Result<void> done = util::RunWithRetry(
      [&](int attempt) -> Result<void> {
        printLine(context, std::string(attempt > 1 ? "retry " : "") +
                               "uploading file: " + candidate.Path + "\n");
        net::ResponseData reply;
        Result<void> sent = doUpload(options, candidate, reply, context);
        result.Code = reply.Code;
        if (sent && (reply.Code == kCodeUploaded || reply.Code == kCodeFileExisted)) return {};
        if (sent) {
          last_error.reset();
          logger::Debug("upload attempt ", attempt, " of ", candidate.Path,
                        " refused, code: ", reply.Code);
          return Fail("refused");
        }
        last_error = sent.error();
        logger::Debug("upload attempt ", attempt, " of ", candidate.Path, " failed: ",
                      *last_error);
        return sent;
      },
      retry, nullptr, context.sleep);
  result.Success = done.has_value();
  if (!result.Success) {
    // The last attempt's HTTP status stays readable, for the hint of a refused token.
    net::RequestError failed{
        net::kRequestErrorRequest,
        "Fail to upload " + candidate.Name + ", exceed max retry times, error: " +
            (last_error ? last_error->message() : std::string("<nil>")),
        last_error ? net::HttpStatusOf(*last_error) : 0};
    std::string text = failed.Error();
    result.Error = quelora::Error(std::move(text), std::any(std::move(failed)));
  }
  return result;
}

UploadOutcome Upload(const UploadOptions& options, const std::vector<FileForUpload>& candidates,
                     const UploadContext& context) {
  UploadOutcome outcome;
  if (candidates.empty()) {
    printLine(context, "Cannot find files to upload.\n");
    return outcome;
  }
  // One worker per candidate up to five; each candidate goes to exactly one worker as a copy,
  // and the results come back in the order the uploads finished.
  util::TaskPool<FileForUpload, UploadResult> pool(
      [&](FileForUpload candidate) { return uploadFile(options, std::move(candidate), context); });
  for (const FileForUpload& c : candidates) pool.AddJob(c);
  outcome.Results = pool.Run();
  for (const UploadResult& r : outcome.Results) {
    if (r.Error) outcome.Error = r.Error;
  }
  return outcome;
}

}  // namespace quelora::release
